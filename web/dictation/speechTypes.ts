// The records that the native speech commands and events hand to the page.
import type { ModelId } from "../client/records";

export type { ModelId };
export type { RecordingStatus, SpeechDownloadProgress } from "../client/events";

// "downloading" exists only in the page, while a download of the row runs.
export type ModelState = "ready" | "not-downloaded" | "downloading";

export type ModelStatusView = {
  id: ModelId;
  label: string;
  sublabel: string;
  state: ModelState;
  progress: number | null;
  totalBytes: number;
  // Why a model that was on disk is not ready: its files did not open and were removed.
  problem?: string;
};

export type InputDevice = { id: string; label: string; isDefault: boolean };

export type TranscriptionResult = { text: string };
