import { describe, expect, it } from "vitest";
import { uploadFileName, visibleName } from "./serviceText";

describe("service names", () => {
  it.each<[string, string, string, string]>([
    ["a plain name", "plan.md", "plan.md", "plan.md"],
    ["a right-to-left override", "report\u202Egnp.exe.md", "report[U+202E]gnp.exe.md", "reportgnp.exe.md"],
    [
      "embeddings, isolates and marks",
      "a\u202Ab\u202Cc\u2067d\u2069e\u200Ff\u061C",
      "a[U+202A]b[U+202C]c[U+2067]d[U+2069]e[U+200F]f[U+061C]",
      "abcdef",
    ],
    ["line ends, tabs and other controls", "a\nb\tc\u0000d\u007Fe\u0085f", "abcdef", "abcdef"],
    [
      "right-to-left letters stay",
      "\u05E9\u05DC\u05D5\u05DD.txt",
      "\u05E9\u05DC\u05D5\u05DD.txt",
      "\u05E9\u05DC\u05D5\u05DD.txt",
    ],
    ["nothing left but controls", "\u202E\u0007", "[U+202E]", "file"],
  ])("%s", (_name, name, shown, uploaded) => {
    expect([visibleName(name), uploadFileName(name)]).toEqual([shown, uploaded]);
  });
});
