// The e-mail setup's status in words. The server's own values are known; another one is shown as its words.
const known: Record<string, string> = {
  pending_verification: "Pending verification",
  verified: "Verified",
  failed: "Verification failed",
};

export function emailStatusLabel(status: string | null | undefined): string {
  if (!status) return "Not configured";
  const words = known[status] ?? status.replace(/[_-]+/g, " ").trim();
  return words.charAt(0).toUpperCase() + words.slice(1);
}
