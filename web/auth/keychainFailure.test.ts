import { describe, expect, it } from "vitest";
import { classifyKeychainFailure, keychainRead } from "./keychainFailure";

const failed = (message: string) => ({ code: "backend_error", message, status: null });

describe("classifyKeychainFailure", () => {
  it.each([
    [
      "a dismissed unlock prompt",
      failed("Failed to read refresh token: the system keychain was not unlocked"),
      "dismissed",
    ],
    [
      "a dismissed keyring prompt",
      failed("Failed to store refresh token: the keychain prompt was dismissed"),
      "dismissed",
    ],
    [
      "a locked keychain with no prompter to ask",
      failed(
        "Failed to read refresh token: the system keychain could not ask for its password: no prompter is running",
      ),
      "unasked",
    ],
    [
      "no secret service on the bus",
      failed(
        "Failed to initialize secure storage: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.secrets was not provided by any .service files",
      ),
      "unreachable",
    ],
    [
      "no session bus",
      failed("Failed to initialize secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY"),
      "unreachable",
    ],
    ["a daemon that went away mid-call", failed("Failed to read refresh token: Timeout was reached"), "unreachable"],
    [
      "the page's own time-out",
      new Error("Timed out trying to read refresh token in secure desktop storage."),
      "unreachable",
    ],
    [
      "a locked keychain that cannot prompt",
      failed(
        "Failed to read refresh token: GDBus.Error:org.freedesktop.Secret.Error.IsLocked: Cannot get secret of a locked object",
      ),
      "refused",
    ],
    [
      "access denied",
      failed("Failed to clear refresh token: GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: nope"),
      "refused",
    ],
    [
      "a deleted collection",
      failed(
        "Failed to store refresh token: GDBus.Error:org.freedesktop.Secret.Error.NoSuchObject: The collection does not exist",
      ),
      "refused",
    ],
    [
      "a secret that does not decode",
      failed("Failed to read refresh token: the stored secret is not valid UTF-8"),
      "unknown",
    ],
    ["a text alone", "Failed to read refresh token: denied", "refused"],
    ["no message", { code: "backend_error" }, "unknown"],
    ["not an error at all", null, "unknown"],
  ])("%s", (_name, error, failure) => {
    expect(classifyKeychainFailure(error)).toBe(failure);
  });
});

describe("keychainRead", () => {
  it.each([
    ["a token", { value: "krt_1" }, { kind: "token", token: "krt_1" }],
    ["no item", { value: null }, { kind: "none" }],
    ["a failure", { error: failed("denied") }, { kind: "failed", failure: "refused", error: failed("denied") }],
    // A failed read is never "no token", whatever it says.
    ["an unknown failure", { error: undefined }, { kind: "failed", failure: "unknown", error: undefined }],
  ])("%s", (_name, answer, read) => {
    expect(keychainRead(answer)).toEqual(read);
  });
});
