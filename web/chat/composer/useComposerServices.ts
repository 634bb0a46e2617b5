// The calls the composer makes: its attachment uploads and dictation's speech commands and events.
// One object for the page's life, so that it never changes a hook's dependencies.
import {
  listenSpeechRecordingState,
  listenSpeechText,
  speechCancel,
  speechListModels,
  speechPreload,
  speechSetSelectedModel,
  speechStartRecording,
  speechStopRecording,
} from "../../dictation";
import { deleteAttachment, isDesktopRuntime, uploadAttachment } from "./composerServices";

const composerServices = {
  isDesktopRuntime,
  uploadAttachment,
  deleteAttachment,
  listenSpeechRecordingState,
  listenSpeechText,
  speechCancel,
  speechListModels,
  speechPreload,
  speechSetSelectedModel,
  speechStartRecording,
  speechStopRecording,
};

export type ComposerServices = typeof composerServices;

export function useComposerServices(): ComposerServices {
  return composerServices;
}
