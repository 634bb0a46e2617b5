// A live HTML document in a sandboxed frame: captures of its sync root become drafts and revision-checked saves.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { liveSyncOf, type ReaderDocument } from "../documentCommands";
import { usePrintReady } from "../usePrintReady";
import { useRevisionedSave } from "../useRevisionedSave";
import { PinIconPicker } from "../pinned/PinIconPicker";
import { pinApplication } from "../pinnedApplicationsStore";
import { relativeSavedTime } from "./documentSave";
import { readLiveFrameMessage } from "./frameMessages";
import { buildLiveFrameDocument, documentFrameSandbox } from "./frameScripts";
import { clearLiveHtmlDrafts, loadLiveHtmlDraft, saveLiveHtmlDraft, type DraftOwner } from "./liveHtmlDrafts";
import { hasSyncRoot, replaceSyncRoot, syncRootHtmlOf } from "./syncRegion";
import { liveDebug } from "./liveDebug";
import "./LiveHtmlDocument.css";
import { ConflictBanner } from "../ConflictBanner";
import type { SessionState } from "../../shared/session";
import { useSession } from "../../shared/useSession";
import { shallowEqual } from "../../shared/useStore";

export type LiveHtmlDocumentProps = {
  accessToken: string | null;
  document: ReaderDocument;
  lastKnowledgeEventSource?: string | null;
  toolbarHost?: HTMLElement | null;
  onPrintReady?: (print: (() => void) | null) => void;
  onRemoteUpdate?: (content: string, revision: string) => void;
};

const regionSaveError = "Could not locate the editable region — save aborted. Try refreshing the document.";
const regionRestoreError = "Could not locate the editable region — restore aborted. Try refreshing the document.";

// Drafts belong to the signed-in user on the server in use.
const selectDraftOwner = ({ currentUser, configuredBaseUrl }: SessionState): DraftOwner | null =>
  currentUser && configuredBaseUrl ? { serverOrigin: configuredBaseUrl, userId: currentUser.id } : null;

function titleOf(document: ReaderDocument): string {
  return document.title || document.path;
}

function pinTitleOf(document: ReaderDocument): string {
  const segments = document.path.split("/").filter(Boolean);
  return document.title?.trim() || segments.at(-1) || "Untitled";
}

function useTick(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

export function LiveHtmlDocument({
  accessToken,
  document: record,
  lastKnowledgeEventSource,
  toolbarHost,
  onPrintReady,
  onRemoteUpdate,
}: LiveHtmlDocumentProps) {
  const [content, setContent] = useState(record.content);
  const [syncEnabled, setSyncEnabled] = useState(liveSyncOf(record));
  const [dirty, setDirty] = useState(false);
  const [agentHint, setAgentHint] = useState(false);
  const [pinnedHint, setPinnedHint] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [draftOffer, setDraftOffer] = useState<string | null>(null);
  const draftOwner = useSession(selectDraftOwner, shallowEqual);

  // The edit bookkeeping lives in a ref: frame messages arrive between renders.
  const frameRef = useRef<HTMLIFrameElement>(null);
  const state = useRef({
    path: record.path,
    id: record.id,
    content: record.content,
    syncEnabled: liveSyncOf(record),
    dirty: false,
    pending: null as string | null,
    accessToken,
    draftOwner,
  });
  useLayoutEffect(() => {
    state.current.accessToken = accessToken;
    state.current.draftOwner = draftOwner;
  }, [accessToken, draftOwner]);
  const { state: saveState, saver } = useRevisionedSave(record, accessToken, {
    // A capture is the sync root's new HTML; the document saved is the stored one with its region replaced.
    compose(html, base) {
      const s = state.current;
      const next = s.content.includes("data-sync-root") ? replaceSyncRoot(s.content, html) : s.content;
      if (next === null) return { error: regionSaveError };
      liveDebug("[kvn-live] saving", s.path, "rev", base, next.length, "chars");
      return next;
    },
    onSaved(html, written, savedRevision) {
      const s = state.current;
      liveDebug("[kvn-live] saved; new rev", savedRevision);
      // The frame already shows this state; the content is kept so that it is not reloaded, but the
      // region base for the next save is the saved text.
      s.content = written;
      // A capture taken during the save is still unsaved, whether or not auto-sync will save it next.
      const newer = s.pending !== null && s.pending !== html ? s.pending : null;
      clearLiveHtmlDrafts(s.draftOwner, s.path);
      if (newer !== null) {
        // A capture taken during the save keeps its draft, now under the revision it will be saved against.
        saveLiveHtmlDraft(s.draftOwner, s.path, savedRevision, newer);
      } else {
        markClean();
      }
    },
    onFailed(failure) {
      liveDebug("[kvn-live] save failed", failure);
    },
    onLatest(latest) {
      setStateContent(latest.content);
      markClean();
      clearLiveHtmlDrafts(state.current.draftOwner, state.current.path);
      onRemoteUpdate?.(latest.content, latest.revision);
    },
  });
  const { revision, saving, error, conflict, savedAt: lastSavedAt } = saveState;

  const frameDocument = useMemo(() => buildLiveFrameDocument(content, window.location.origin), [content]);
  const capturable = hasSyncRoot(content);

  function setStateContent(next: string) {
    state.current.content = next;
    setContent(next);
  }

  function markClean() {
    state.current.dirty = false;
    state.current.pending = null;
    setDirty(false);
  }

  function saveCapture(html: string) {
    if (state.current.accessToken && saver.store.getSnapshot().saving) {
      liveDebug("[kvn-live] save in flight — coalescing latest commit");
    }
    void saver.save(html);
  }

  // Frame messages: only from this component's own frame.
  useEffect(() => {
    function onMessage(event: MessageEvent) {
      const message = readLiveFrameMessage(event, frameRef.current?.contentWindow);
      if (!message || message.type === "kvn:not-capturable") return;
      const s = state.current;
      // A change undone back to the stored state leaves nothing to save: the document is clean again, so a
      // revision from elsewhere is taken rather than met with a conflict.
      if (!saver.store.getSnapshot().saving && message.html === syncRootHtmlOf(s.content)) {
        clearLiveHtmlDrafts(s.draftOwner, s.path);
        markClean();
        return;
      }
      saveLiveHtmlDraft(s.draftOwner, s.path, saver.store.getSnapshot().revision, message.html);
      s.pending = message.html;
      s.dirty = true;
      setDirty(true);
      if (message.type === "kvn:commit") {
        liveDebug("[kvn-live] parent received commit; syncEnabled=" + s.syncEnabled);
        if (s.syncEnabled) saveCapture(message.html);
      }
    }
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
    // saveCapture reads everything through the state ref and the save store.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A new document record from the host.
  const [seen, setSeen] = useState({ id: record.id, path: record.path, revision: record.revision });
  if (seen.id !== record.id || seen.path !== record.path || seen.revision !== record.revision) {
    setSeen({ id: record.id, path: record.path, revision: record.revision });
  }
  // The record is compared with the save bookkeeping, which lives in refs that render cannot read.
  /* eslint-disable react-hooks/set-state-in-effect */
  useEffect(() => {
    const s = state.current;
    const syncFlag = liveSyncOf(record);
    s.syncEnabled = syncFlag;
    setSyncEnabled(syncFlag);
    if (s.id !== record.id || s.path !== record.path) {
      s.id = record.id;
      s.path = record.path;
      saver.open(record);
      setStateContent(record.content);
      markClean();
      setAgentHint(false);
      return;
    }
    const received = saver.receive(record.revision, s.dirty ? s.pending : null);
    if (received === "known") return;
    if (received === "taken") setStateContent(record.content);
    if (lastKnowledgeEventSource === "agent") {
      setAgentHint(true);
      const timer = setTimeout(() => setAgentHint(false), 5000);
      return () => clearTimeout(timer);
    }
    // Runs on the record's identity and revision only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seen]);
  /* eslint-enable react-hooks/set-state-in-effect */

  // Drafts left by an earlier visit of this user to this path and revision.
  useEffect(() => {
    const s = state.current;
    if (s.dirty) return;
    const draft = loadLiveHtmlDraft(draftOwner, s.path, revision);
    if (!draft) {
      setDraftOffer(null);
      return;
    }
    if (draft.syncRootHtml === syncRootHtmlOf(s.content)) {
      clearLiveHtmlDrafts(draftOwner, s.path);
      setDraftOffer(null);
      return;
    }
    setDraftOffer(draft.syncRootHtml);
  }, [record.path, revision, draftOwner]);

  usePrintReady(onPrintReady, "html", content, titleOf(record));

  useEffect(() => {
    if (!pinnedHint) return;
    const timer = setTimeout(() => setPinnedHint(false), 2500);
    return () => clearTimeout(timer);
  }, [pinnedHint]);

  function restoreDraft() {
    if (draftOffer === null) return;
    const restored = replaceSyncRoot(state.current.content, draftOffer);
    if (restored === null) {
      saver.showError(regionRestoreError);
      return;
    }
    setStateContent(restored);
    state.current.pending = draftOffer;
    state.current.dirty = true;
    setDirty(true);
    setDraftOffer(null);
    if (state.current.syncEnabled) saveCapture(draftOffer);
  }

  function discardDraft() {
    clearLiveHtmlDrafts(state.current.draftOwner, state.current.path);
    setDraftOffer(null);
  }

  // Shown as asked at once, and turned back if the server refuses.
  async function flipSync() {
    if (!state.current.accessToken) return;
    const enabled = !state.current.syncEnabled;
    state.current.syncEnabled = enabled;
    setSyncEnabled(enabled);
    if (await saver.setLiveSync(enabled)) return;
    state.current.syncEnabled = !enabled;
    setSyncEnabled(!enabled);
  }

  async function pinDocumentToRail(icon: string) {
    setPickerOpen(false);
    try {
      await pinApplication({ path: record.path, title: pinTitleOf(record), icon });
      setPinnedHint(true);
    } catch (failure) {
      console.error("[pinned-apps] pinDocumentToRail failed", failure);
    }
  }

  const now = useTick(lastSavedAt !== null);
  const status = saving
    ? "Saving…"
    : error || (dirty ? "Unsaved changes" : lastSavedAt !== null ? `Saved ${relativeSavedTime(lastSavedAt, now)}` : "");

  const toolbar = (
    <div className="live-html-toolbar" role="toolbar" aria-label="Live document controls">
      <button
        type="button"
        className="live-html-button"
        aria-pressed={syncEnabled}
        disabled={!capturable}
        title={
          !capturable
            ? "Auto-sync requires a data-sync-root region"
            : syncEnabled
              ? "Auto-sync on — click to turn off"
              : "Auto-sync off — click to turn on"
        }
        onClick={() => void flipSync()}
      >
        {syncEnabled ? "Turn off auto-sync" : "Turn on auto-sync"}
      </button>
      <button
        type="button"
        className="live-html-button"
        disabled={!capturable || saving || !dirty}
        title={!capturable ? "Save requires a data-sync-root region" : undefined}
        onClick={() => {
          const pending = state.current.pending;
          if (pending !== null) saveCapture(pending);
        }}
      >
        Save now
      </button>
      <button type="button" className="live-html-button" onClick={() => setPickerOpen(true)}>
        Pin Application
      </button>
      {agentHint ? <span className="live-html-hint">Updated by agent</span> : null}
      {pinnedHint ? <span className="live-html-hint">Added to sidebar</span> : null}
      {status ? (
        <span
          className={error && !saving ? "live-html-status live-html-status--error" : "live-html-status"}
          role="status"
        >
          {status}
        </span>
      ) : null}
    </div>
  );

  return (
    <div className="live-html-document">
      {toolbarHost ? createPortal(toolbar, toolbarHost) : toolbar}
      {conflict !== null ? (
        <ConflictBanner
          message="This document changed elsewhere."
          onKeepMine={() => void saver.keepMine()}
          onLoadLatest={() => void saver.loadLatest()}
        />
      ) : null}
      {draftOffer !== null ? (
        <div className="live-html-banner" role="alert">
          <span>You have unsaved changes from a previous session.</span>
          <button type="button" className="live-html-button" onClick={restoreDraft}>
            Restore
          </button>
          <button type="button" className="live-html-button" onClick={discardDraft}>
            Discard
          </button>
        </div>
      ) : null}
      <iframe
        ref={frameRef}
        className="document-reader-html-frame"
        title={titleOf(record)}
        sandbox={documentFrameSandbox}
        srcDoc={frameDocument}
      />
      {pickerOpen ? (
        <PinIconPicker onChoose={(icon) => void pinDocumentToRail(icon)} onClose={() => setPickerOpen(false)} />
      ) : null}
    </div>
  );
}
