// The records that the native speech commands and events hand to the page.

export type ModelId = "parakeet-tdt-0.6b-v2" | "parakeet-tdt-0.6b-v3";

// "downloading" exists only in the page, while a download of the row runs.
export type ModelState = "ready" | "not-downloaded" | "downloading";

export type ModelStatusView = {
  id: ModelId;
  label: string;
  sublabel: string;
  state: ModelState;
  progress: number | null;
  totalBytes: number;
};

export type InputDevice = { id: string; label: string; isDefault: boolean };

export type SpeechDownloadProgress = {
  modelId: ModelId;
  file: string;
  receivedBytes: number;
  totalBytes: number;
  overallProgress: number;
};

export type RecordingStatus = "idle" | "recording" | "transcribing";

export type TranscriptionResult = { text: string };
