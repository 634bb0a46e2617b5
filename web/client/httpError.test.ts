import { describe, expect, it } from "vitest";
import { httpErrorFromResponse, KorvaneHttpError } from "./httpError";

describe("httpErrorFromResponse", () => {
  it.each([
    [
      "error code and message",
      422,
      '{"error":{"code":"validation_failed","message":"Name is required"}}',
      { message: "validation_failed: Name is required", code: "validation_failed" },
    ],
    [
      "not found",
      404,
      '{"error":{"code":"not_found","message":"Folder not found"}}',
      { message: "not_found: Folder not found", code: "not_found" },
    ],
    // A server message that already carries its code is not prefixed a second time.
    [
      "message already prefixed",
      422,
      '{"error":{"code":"validation_failed","message":"validation_failed: bad"}}',
      { message: "validation_failed: bad", code: "validation_failed" },
    ],
    ["detail text", 401, '{"detail":"Invalid token"}', { message: "Invalid token", code: undefined }],
    [
      "detail object",
      409,
      '{"detail":{"code":"stale_revision","message":"Reload first"}}',
      { message: "stale_revision: Reload first", code: "stale_revision" },
    ],
    [
      "error message wins over detail",
      400,
      '{"error":{"code":null,"message":"From error"},"detail":"From detail"}',
      { message: "From error", code: undefined },
    ],
    [
      "null error falls to detail object code",
      400,
      '{"error":{"code":null,"message":"M"},"detail":{"code":"c1"}}',
      { message: "c1: M", code: "c1" },
    ],
    ["empty code keeps message alone", 400, '{"error":{"code":"","message":"M"}}', { message: "M", code: "" }],
    [
      "detail list gives the trimmed body",
      422,
      ' {"detail":[{"loc":["body"],"msg":"x"}]} ',
      { message: '{"detail":[{"loc":["body"],"msg":"x"}]}', code: undefined },
    ],
    [
      "code without message drops the code",
      400,
      '{"error":{"code":"bad_thing"}}',
      { message: '{"error":{"code":"bad_thing"}}', code: undefined },
    ],
    [
      "blank message is no message",
      400,
      '{"error":{"code":"c","message":""}}',
      { message: '{"error":{"code":"c","message":""}}', code: undefined },
    ],
    [
      "HTML body",
      500,
      "\n<html><body>Oops</body></html>\n",
      { message: "<html><body>Oops</body></html>", code: undefined },
    ],
    ["JSON that is not an object", 500, "[1,2]", { message: "[1,2]", code: undefined }],
    ["empty body", 502, "", { message: "Korvane request failed (502).", code: undefined }],
    ["blank body", 503, "  \n", { message: "Korvane request failed (503).", code: undefined }],
  ])("%s", (_name, status, body, expected) => {
    const error = httpErrorFromResponse(body, status);
    expect(error).toBeInstanceOf(KorvaneHttpError);
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("KorvaneHttpError");
    expect({ message: error.message, code: error.code, httpStatus: error.httpStatus }).toStrictEqual({
      ...expected,
      httpStatus: status,
    });
  });
});
