// The Dictation tab's state and actions, kept for as long as the settings dialog is shown.
import {
  announceSpeechModelChanged,
  readStoredInputDevice,
  readStoredSpeechModel,
  storeInputDevice,
  storeSpeechModel,
} from "./speechChoices";
import {
  speechDeleteModel,
  speechDownloadModel,
  speechListInputDevices,
  speechListModels,
  speechSetInputDevice,
  speechSetSelectedModel,
} from "./speechCommands";
import { listenSpeechDownloadProgress, type Unsubscribe } from "./speechEvents";
import { applyDownloadProgress, updateRow } from "./speechModels";
import type { InputDevice, ModelId, ModelStatusView } from "./speechTypes";

export type DictationNotice = { kind: "success" | "error"; message: string } | null;

export type DictationTabState = {
  rows: ModelStatusView[];
  devices: InputDevice[];
  selectedModel: ModelId | null;
  selectedDevice: string | null;
  loaded: boolean;
  loading: boolean;
  error: string;
  success: string;
};

// Only an error raised in the page carries a message to show; a native failure is a plain record.
function messageOr(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export class DictationTab {
  private state: DictationTabState = {
    rows: [],
    devices: [],
    selectedModel: null,
    selectedDevice: null,
    loaded: false,
    loading: false,
    error: "",
    success: "",
  };
  private listeners = new Set<() => void>();
  private closed = false;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): DictationTabState => this.state;

  close(): void {
    this.closed = true;
  }

  private update(change: Partial<DictationTabState>): void {
    if (this.closed) return;
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  setNotice = (notice: DictationNotice): void => {
    this.update({
      error: notice?.kind === "error" ? notice.message : "",
      success: notice?.kind === "success" ? notice.message : "",
    });
  };

  setRows = (rows: ModelStatusView[]): void => this.update({ rows });

  load(): void {
    if (this.state.loaded || this.state.loading) return;
    this.update({ loading: true, error: "" });
    const storedModel = readStoredSpeechModel();
    const storedDevice = readStoredInputDevice();
    void speechListModels().then(
      (rows) => {
        this.update({ rows, loaded: true, loading: false });
        if (storedModel && rows.some((row) => row.id === storedModel && row.state === "ready")) {
          this.update({ selectedModel: storedModel });
          speechSetSelectedModel(storedModel).catch(() => {});
        }
      },
      (error: unknown) => this.update({ error: messageOr(error, "Failed to load speech models."), loading: false }),
    );
    void speechListInputDevices().then(
      (devices) => {
        this.update({ devices });
        if (storedDevice && devices.some((device) => device.id === storedDevice)) {
          this.update({ selectedDevice: storedDevice });
          speechSetInputDevice(storedDevice).catch(() => {});
        }
      },
      () => {},
    );
  }

  followProgress(): Promise<Unsubscribe> {
    return listenSpeechDownloadProgress((progress) =>
      this.update({ rows: applyDownloadProgress(this.state.rows, progress) }),
    );
  }

  async download(row: ModelStatusView): Promise<void> {
    this.update({
      rows: updateRow(this.state.rows, row.id, { state: "downloading", progress: 0 }),
      error: "",
      success: "",
    });
    try {
      await speechDownloadModel(row.id);
      this.update({ rows: updateRow(this.state.rows, row.id, { state: "ready", progress: 1 }) });
      if (!this.state.selectedModel) {
        speechSetSelectedModel(row.id).catch(() => {});
        storeSpeechModel(row.id);
        this.update({ selectedModel: row.id });
      }
      announceSpeechModelChanged();
    } catch (error) {
      this.update({ rows: updateRow(this.state.rows, row.id, { state: "not-downloaded" }) });
      this.setNotice({ kind: "error", message: messageOr(error, "Download failed.") });
    }
  }

  async remove(row: ModelStatusView): Promise<void> {
    this.setNotice(null);
    try {
      await speechDeleteModel(row.id);
      this.update({ rows: updateRow(this.state.rows, row.id, { state: "not-downloaded", progress: null }) });
      if (this.state.selectedModel === row.id) {
        this.update({ selectedModel: null });
        storeSpeechModel(null);
      }
      announceSpeechModelChanged();
      this.setNotice({ kind: "success", message: `${row.label} deleted.` });
    } catch (error) {
      this.setNotice({ kind: "error", message: messageOr(error, "Delete failed.") });
    }
  }

  async select(row: ModelStatusView): Promise<void> {
    this.setNotice(null);
    try {
      await speechSetSelectedModel(row.id);
      storeSpeechModel(row.id);
      this.update({ selectedModel: row.id });
      announceSpeechModelChanged();
    } catch (error) {
      this.setNotice({ kind: "error", message: messageOr(error, "Failed to select model.") });
    }
  }

  // The empty choice is "System Default", sent as null.
  async chooseDevice(choice: string): Promise<void> {
    this.setNotice(null);
    const deviceId = choice === "" ? null : choice;
    try {
      await speechSetInputDevice(deviceId);
      storeInputDevice(deviceId);
      this.update({ selectedDevice: deviceId });
    } catch (error) {
      this.setNotice({ kind: "error", message: messageOr(error, "Failed to set input device.") });
    }
  }
}
