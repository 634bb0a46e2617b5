import { describe, expect, it } from "vitest";
import { emailStatusLabel } from "./emailStatus";

describe("emailStatusLabel", () => {
  it.each([
    ["no status", null, "Not configured"],
    ["an empty status", "", "Not configured"],
    ["a saved setup", "pending_verification", "Pending verification"],
    ["a verified one", "verified", "Verified"],
    ["a failed check", "failed", "Verification failed"],
    ["a status of another server", "rate_limited", "Rate limited"],
  ])("%s", (_name, status, label) => {
    expect(emailStatusLabel(status)).toBe(label);
  });
});
