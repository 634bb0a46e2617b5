import type { ModelStatusView } from "../speechTypes";

// The English model's row as the program lists it before anything is downloaded.
export const englishModelRow: ModelStatusView = {
  id: "parakeet-tdt-0.6b-v2",
  label: "Parakeet TDT v2",
  sublabel: "Best for English",
  state: "not-downloaded",
  progress: null,
  totalBytes: 660_000_000,
};
