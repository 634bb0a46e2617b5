// Dictation into a text box: whether the stored model is ready (checked again on focus, when the
// choice changes, and after it is loaded or a stop fails), the recording phase, and start and stop
// with their failures shown for five seconds. The text goes to the target the recording started
// for, even after a switch.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { isDesktopRuntime } from "../client/runtime";
import { readStoredSpeechModel, speechModelChangedEvent } from "./speechChoices";
import {
  speechCancel,
  speechListModels,
  speechPreload,
  speechSetSelectedModel,
  speechStartRecording,
  speechStopRecording,
} from "./speechCommands";
import { listenSpeechRecordingState, listenSpeechText } from "./speechEvents";
import type { RecordingStatus } from "./speechTypes";

const windowsMicrophoneText =
  "Couldn't access the microphone. Enable it in Settings > Privacy & security > Microphone — and turn on “Let desktop apps access your microphone” — then try again.";
const otherMicrophoneText =
  "Couldn't access the microphone. If prompted, allow access — or enable it in System Settings > Privacy & Security > Microphone, then try again.";

async function storedModelReady(): Promise<boolean> {
  const stored = readStoredSpeechModel();
  if (!stored) return false;
  const models = await speechListModels();
  return models.some((model) => model.id === stored && model.state === "ready");
}

export type Dictation<T> = {
  // Dictation exists in the desktop program only.
  available: boolean;
  ready: boolean;
  phase: RecordingStatus;
  error: string;
  start(target: T): Promise<void>;
  stop(): Promise<void>;
};

export function useDictation<T>(onText: (text: string, target: T | null) => void): Dictation<T> {
  const available = isDesktopRuntime();
  const [ready, setReady] = useState(false);
  const [phase, setPhase] = useState<RecordingStatus>("idle");
  const [error, setError] = useState("");
  const target = useRef<T | null>(null);
  const latestOnText = useRef(onText);
  useLayoutEffect(() => {
    latestOnText.current = onText;
  });

  useEffect(() => {
    if (!available) return;
    let cancelled = false;
    const check = () => {
      storedModelReady().then(
        (isReady) => {
          if (cancelled) return;
          setReady(isReady);
          const stored = readStoredSpeechModel();
          if (isReady && stored) {
            // A load that fails marks the model not ready on the native side; its row there says why.
            void speechSetSelectedModel(stored)
              .then(() => speechPreload())
              .then(() => storedModelReady())
              .then((stillReady) => !cancelled && setReady(stillReady))
              .catch(() => undefined);
          }
        },
        () => !cancelled && setReady(false),
      );
    };
    check();
    window.addEventListener("focus", check);
    window.addEventListener(speechModelChangedEvent, check);
    return () => {
      cancelled = true;
      window.removeEventListener("focus", check);
      window.removeEventListener(speechModelChangedEvent, check);
    };
  }, [available]);

  useEffect(() => {
    if (!available) return;
    const stops: (() => void)[] = [];
    let cancelled = false;
    const keep = (stop: () => void) => (cancelled ? stop() : stops.push(stop));
    void listenSpeechRecordingState((status) => setPhase(status)).then(keep, () => undefined);
    void listenSpeechText((text) => latestOnText.current(text, target.current)).then(keep, () => undefined);
    return () => {
      cancelled = true;
      for (const stop of stops) stop();
    };
  }, [available]);

  useEffect(() => {
    if (!error) return;
    const timer = setTimeout(() => setError(""), 5000);
    return () => clearTimeout(timer);
  }, [error]);

  const fail = (message: string) => {
    setError(message);
    void speechCancel().catch(() => undefined);
    setPhase("idle");
    target.current = null;
  };

  const start = async (next: T) => {
    if (!(await storedModelReady().catch(() => false))) {
      setError("Select a dictation model in Settings before recording.");
      return;
    }
    target.current = next;
    try {
      await speechStartRecording();
    } catch {
      fail(/windows/i.test(navigator.userAgent) ? windowsMicrophoneText : otherMicrophoneText);
    }
  };

  const stop = async () => {
    try {
      await speechStopRecording();
    } catch (failure) {
      const message =
        typeof failure === "object" && failure && "message" in failure
          ? String((failure as { message: unknown }).message)
          : "";
      fail(message || "Failed to stop recording.");
      // The failure may have been the model's load, which leaves it not ready.
      void storedModelReady().then(setReady, () => undefined);
    }
  };

  return { available, ready, phase, error, start, stop };
}
