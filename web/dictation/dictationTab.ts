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
import { createStore, type Store } from "../shared/store";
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

export type DictationTab = {
  readonly store: Store<DictationTabState>;
  close(): void;
  load(): void;
  followProgress(): Promise<Unsubscribe>;
  download(row: ModelStatusView): Promise<void>;
  remove(row: ModelStatusView): Promise<void>;
  select(row: ModelStatusView): Promise<void>;
  // The empty choice is "System Default", sent as null.
  chooseDevice(choice: string): Promise<void>;
};

// Made once per showing of the dialog; nothing changes after close.
export function createDictationTab(): DictationTab {
  const store = createStore<DictationTabState>(
    {
      rows: [],
      devices: [],
      selectedModel: null,
      selectedDevice: null,
      loaded: false,
      loading: false,
      error: "",
      success: "",
    },
    { ownedByComponent: true },
  );
  let closed = false;
  const state = () => store.getSnapshot();
  const update = (change: Partial<DictationTabState>): void => {
    if (!closed) store.setState((current) => ({ ...current, ...change }));
  };
  const setNotice = (notice: DictationNotice): void =>
    update({
      error: notice?.kind === "error" ? notice.message : "",
      success: notice?.kind === "success" ? notice.message : "",
    });

  return {
    store,
    close() {
      closed = true;
    },

    load() {
      if (state().loaded || state().loading) return;
      update({ loading: true, error: "" });
      const storedModel = readStoredSpeechModel();
      const storedDevice = readStoredInputDevice();
      void speechListModels().then(
        (rows) => {
          update({ rows, loaded: true, loading: false });
          if (storedModel && rows.some((row) => row.id === storedModel && row.state === "ready")) {
            update({ selectedModel: storedModel });
            speechSetSelectedModel(storedModel).catch(() => {});
          }
        },
        (error: unknown) => update({ error: messageOr(error, "Failed to load speech models."), loading: false }),
      );
      void speechListInputDevices().then(
        (devices) => {
          update({ devices });
          if (storedDevice && devices.some((device) => device.id === storedDevice)) {
            update({ selectedDevice: storedDevice });
            speechSetInputDevice(storedDevice).catch(() => {});
          }
        },
        () => {},
      );
    },

    followProgress() {
      return listenSpeechDownloadProgress((progress) =>
        update({ rows: applyDownloadProgress(state().rows, progress) }),
      );
    },

    async download(row) {
      update({
        rows: updateRow(state().rows, row.id, { state: "downloading", progress: 0, problem: undefined }),
        error: "",
        success: "",
      });
      try {
        await speechDownloadModel(row.id);
        update({ rows: updateRow(state().rows, row.id, { state: "ready", progress: 1 }) });
        if (!state().selectedModel) {
          speechSetSelectedModel(row.id).catch(() => {});
          storeSpeechModel(row.id);
          update({ selectedModel: row.id });
        }
        announceSpeechModelChanged();
      } catch (error) {
        update({ rows: updateRow(state().rows, row.id, { state: "not-downloaded" }) });
        setNotice({ kind: "error", message: messageOr(error, "Download failed.") });
        // Files that did not open were removed on the native side; its row says why.
        const listed = await speechListModels().catch(() => []);
        const problem = listed.find((entry) => entry.id === row.id)?.problem;
        if (problem) update({ rows: updateRow(state().rows, row.id, { problem }) });
      }
    },

    async remove(row) {
      setNotice(null);
      try {
        await speechDeleteModel(row.id);
        update({ rows: updateRow(state().rows, row.id, { state: "not-downloaded", progress: null }) });
        if (state().selectedModel === row.id) {
          update({ selectedModel: null });
          storeSpeechModel(null);
        }
        announceSpeechModelChanged();
        setNotice({ kind: "success", message: `${row.label} deleted.` });
      } catch (error) {
        setNotice({ kind: "error", message: messageOr(error, "Delete failed.") });
      }
    },

    async select(row) {
      setNotice(null);
      try {
        await speechSetSelectedModel(row.id);
        storeSpeechModel(row.id);
        update({ selectedModel: row.id });
        announceSpeechModelChanged();
      } catch (error) {
        setNotice({ kind: "error", message: messageOr(error, "Failed to select model.") });
      }
    },

    async chooseDevice(choice) {
      setNotice(null);
      const deviceId = choice === "" ? null : choice;
      try {
        await speechSetInputDevice(deviceId);
        storeInputDevice(deviceId);
        update({ selectedDevice: deviceId });
      } catch (error) {
        setNotice({ kind: "error", message: messageOr(error, "Failed to set input device.") });
      }
    },
  };
}
