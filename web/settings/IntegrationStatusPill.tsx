// Whether a connection is made, said only from a status that was read: until one is (still loading, or
// the read failed), the pill is left out and each fact reads as unknown, so a failed read claims nothing.
export const unknownFact = "Unknown";

export function IntegrationStatusPill({ known, connected }: { known: boolean; connected: boolean }) {
  if (!known) return null;
  return (
    <span className={connected ? "integration-status connected" : "integration-status"}>
      {connected ? "Connected" : "Not connected"}
    </span>
  );
}
