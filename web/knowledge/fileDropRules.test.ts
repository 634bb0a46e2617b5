import { describe, expect, it } from "vitest";
import { toUploadFile } from "./fileDropRules";

describe("toUploadFile", () => {
  it.each<[string, string, string]>([
    ["a plain name", "plan.md", "plan.md"],
    ["a name with a direction override", "invoice\u202Egnp.exe.md", "invoicegnp.exe.md"],
    ["a name with line ends and tabs", "a\r\nb\tc.md", "abc.md"],
  ])("%s is sent without control characters", async (_name, fileName, sent) => {
    const upload = await toUploadFile(new File(["x"], fileName, { type: "text/markdown" }));
    expect(upload).toMatchObject({ name: sent, contentType: "text/markdown" });
  });
});
