// The page's table of the events the desktop shell sends: each event once, with the payload record it carries.
// The native side's own table (native/src/base/page_events.h) names the same events (events.test.ts). Every
// listener goes through listenPageEvent with one of these.
import { desktopBridge } from "./bridge";
import type { McpConnection, ModelId } from "./records";

export type RecordingStatus = "idle" | "recording" | "transcribing";

export type RecordingStatePayload = { status: RecordingStatus };

export type TextPayload = { text: string };

export type SpeechDownloadProgress = {
  modelId: ModelId;
  file: string;
  receivedBytes: number;
  totalBytes: number;
  overallProgress: number;
};

export type KeychainPromptState = { waiting: boolean };

// A failure for the page's error slot.
export type FailureMessage = { message: string };

// A failed command's error as the desktop writes it.
export type CommandFailure = { code: string; message: string; status: number | null };

// How a desktop MCP sign-in ended after its call had failed with the address to open by hand: the connection as
// the sign-in left it, or the failure.
export type McpConnectEnded = { connectionId: string; connection: McpConnection | null; error: CommandFailure | null };

// An event's name; `Payload` is only the type of what it carries.
export type PageEvent<Payload> = { readonly name: string; readonly payload?: Payload };

function event<Payload>(name: string): PageEvent<Payload> {
  return { name };
}

export const pageEvents = {
  // The phase of speech capture, at each change.
  speechRecordingState: event<RecordingStatePayload>("speech://recording-state"),
  // The text of a recording, when it is not empty.
  speechText: event<TextPayload>("speech://text"),
  speechDownloadProgress: event<SpeechDownloadProgress>("speech://download-progress"),
  // A keychain call waits on the keychain's own prompt to the user, or no longer does.
  keychainPrompt: event<KeychainPromptState>("keychain://prompt"),
  // A link the shell sent to the system that the system could not open.
  openFailed: event<FailureMessage>("opener://failed"),
  // A download the shell saves failed.
  downloadFailed: event<FailureMessage>("download://failed"),
  // A desktop MCP sign-in that was left to finish by hand has ended.
  mcpConnectEnded: event<McpConnectEnded>("mcp://connect-ended"),
} as const;

// Hands each `event` to `handler` until the returned function is called; undefined outside the desktop. The
// payload is the shell's record; listeners that show it still check its parts, as a message from outside the page.
export function listenPageEvent<Payload>(
  event: PageEvent<Payload>,
  handler: (payload: Payload) => void,
): (() => void) | undefined {
  return desktopBridge()?.listen(event.name, (payload) => handler(payload as Payload));
}
