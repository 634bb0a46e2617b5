// The document opener: turns citations, wiki links and tree paths into one reader state, kept per chat.
// Its reader on screen is a createStore store; its requests and the page's services come in as dependencies.
import {
  assetKindOf,
  citationPathOf,
  hasUrlScheme,
  isOpenableCitationPath,
  isUuidLike,
  isOpenableOutsideAddress,
  isWebAddress,
  lastPathSegment,
  parseReferenceTarget,
  previewBlob,
  workspacePathVariants,
  type AssetKind,
  type CitationSource,
} from "./documentPaths";
import { coalescedRefetch } from "../shared/coalescedRefetch";
import { createStore, type Store } from "../shared/store";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import {
  eventIdOf,
  eventOriginOf,
  eventPathOf,
  treeEntriesOf,
  type KnowledgeDocument,
  type PathHint,
} from "./knowledgeRecords";
import { documentReadFailure } from "./readerBound";

export type DocumentReaderView = "document" | "folder" | "asset";

export type DocumentReaderState = {
  status: "closed" | "loading" | "ready" | "error";
  view?: DocumentReaderView;
  path: string | null;
  target: string | null;
  title?: string | null;
  document: KnowledgeDocument | null;
  error: string;
  objectUrl?: string | null;
  contentType?: string | null;
};

export const closedDocumentReader: DocumentReaderState = {
  status: "closed",
  path: null,
  target: null,
  document: null,
  error: "",
};

export const noChatKey = "__no_chat__";

export const citationRefusedMessage = "This citation cannot be opened in Korvane.";
export const referenceRefusedMessage = "This reference cannot be opened in Korvane.";
export const sourceLoginMessage = "Log in before opening sources.";
export const referenceLoginMessage = "Log in before opening references.";
export const fileOpenFailedMessage = "Unable to open this file.";

export type DocumentReaderDependencies = {
  readDocument: (accessToken: string, path: string) => Promise<KnowledgeDocument>;
  listTree: (accessToken: string, path: string) => Promise<unknown>;
  fetchAsset: (accessToken: string, path: string) => Promise<{ content: Blob; contentType: string }>;
  openOutside: (url: string) => Promise<void>;
  createObjectUrl: (blob: Blob) => string;
  revokeObjectUrl: (url: string) => void;
  // The text of a failure shown to the user.
  formatError: (error: unknown) => string;
  windowOrigin: string;
  isDesktop: () => boolean;
  warn: (message: string, error: unknown) => void;
};

export type DocumentReaderContext = {
  accessToken: string | null;
  activeChatKey: string | null;
  setAppError: (message: string) => void;
  // An outside link that was refused or did not open: said in the dismissable banner of failed opens,
  // which goes when the user moves on, not in the error line that stays.
  showOpenFailure: (message: string) => void;
  requireLogin: (message: string) => void;
};

type PathKind = "document" | "folder" | AssetKind;

function isReadyDocumentOf(state: DocumentReaderState, path: string): boolean {
  return (
    state.status === "ready" &&
    (state.view ?? "document") === "document" &&
    state.document !== null &&
    state.path === path
  );
}

function errorMessageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return typeof error === "string" ? error : "";
}

function kindOfHint(hint: PathHint | undefined): PathKind | null {
  if (!hint) return null;
  if (hint.type === "document") return "document";
  if (hint.type === "directory" || hint.type === "folder") return "folder";
  if (hint.type === "file_asset" && hint.contentType) return assetKindOf(hint.contentType);
  return null;
}

function kindOfEntryType(type: string, contentType: string | null | undefined): PathKind {
  if (type === "document") return "document";
  if (type === "directory" || type === "folder") return "folder";
  if (type === "file_asset") return assetKindOf(contentType) ?? "other";
  return "document";
}

export class DocumentReaderStore {
  // The reader on screen; the requests, the readers kept per chat and the object addresses live beside it.
  readonly reader: Store<DocumentReaderState> = createStore<DocumentReaderState>(closedDocumentReader);
  private readonly readersByChat = new Map<string, DocumentReaderState>();
  private readonly objectUrls = new Map<string, string>();
  private requestNumber = 0;
  private lastEventId: number | null = null;
  // Re-reads asked for by events: one per path at a time, however fast the events come.
  private readonly eventRefresh = coalescedRefetch<string>();
  private context: DocumentReaderContext = {
    accessToken: null,
    activeChatKey: null,
    setAppError: () => {},
    showOpenFailure: () => {},
    requireLogin: () => {},
  };

  constructor(private readonly deps: DocumentReaderDependencies) {}

  subscribe = (listener: () => void): (() => void) => this.reader.subscribe(listener);

  getSnapshot = (): DocumentReaderState => this.reader.getSnapshot();

  private get state(): DocumentReaderState {
    return this.reader.getSnapshot();
  }

  get requestCounter(): number {
    return this.requestNumber;
  }

  get storedReaders(): ReadonlyMap<string, DocumentReaderState> {
    return this.readersByChat;
  }

  setContext(context: DocumentReaderContext): void {
    this.context = context;
  }

  // Sets the current reader and keeps it as the active chat's reader.
  setDocumentReader = (next: DocumentReaderState | ((previous: DocumentReaderState) => DocumentReaderState)): void => {
    const value = typeof next === "function" ? next(this.state) : next;
    const key = this.context.activeChatKey;
    if (key) this.storeReader(key, value);
    this.reader.setState(value);
  };

  updateStoredDocumentReader = (chatKey: string, reader: DocumentReaderState): void => {
    this.storeReader(chatKey, reader);
  };

  deleteStoredDocumentReader = (chatKey: string): void => {
    this.readersByChat.delete(chatKey);
    this.releaseObjectUrl(chatKey);
  };

  clearStoredDocumentReaders = (): void => {
    this.readersByChat.clear();
    for (const key of [...this.objectUrls.keys()]) this.releaseObjectUrl(key);
  };

  resetDocumentReader = (): void => {
    this.nextRequest();
    this.setDocumentReader(closedDocumentReader);
  };

  switchDocumentReaderToChat = (chatKey: string, fallback: DocumentReaderState = closedDocumentReader): void => {
    this.nextRequest();
    const stored = this.readersByChat.get(chatKey) ?? fallback;
    // A load that was under way when the chat was left will never land.
    const shown = stored.status === "loading" ? closedDocumentReader : stored;
    this.storeReader(chatKey, shown);
    this.reader.setState(shown);
  };

  // Releases every object address; the store is not used afterwards.
  dispose(): void {
    for (const key of [...this.objectUrls.keys()]) this.releaseObjectUrl(key);
  }

  openSource = async (source: CitationSource): Promise<void> => {
    if (source.url) {
      this.nextRequest();
      this.context.setAppError("");
      if (!isOpenableOutsideAddress(source.url, this.deps.isDesktop())) {
        this.context.showOpenFailure(citationRefusedMessage);
        return;
      }
      try {
        await this.deps.openOutside(source.url);
      } catch (error) {
        this.context.showOpenFailure(this.deps.formatError(error));
      }
      return;
    }
    const request = this.nextRequest();
    const accessToken = this.context.accessToken;
    if (!accessToken) {
      this.context.requireLogin(sourceLoginMessage);
      return;
    }
    const citationPath = citationPathOf(source);
    if (!citationPath) {
      const path = source.path ?? null;
      this.setDocumentReader({
        ...closedDocumentReader,
        status: "error",
        view: "document",
        path,
        target: path,
        error: citationRefusedMessage,
      });
      return;
    }
    this.showLoading({ path: citationPath, target: citationPath, title: source.title || citationPath });
    try {
      const { document, path } = await this.readFirstAvailable(accessToken, workspacePathVariants(citationPath));
      if (!this.isCurrent(request)) return;
      this.setDocumentReader({
        status: "ready",
        view: "document",
        path,
        target: citationPath,
        title: source.title || document.title || citationPath,
        document,
        error: "",
      });
    } catch (error) {
      if (!this.isCurrent(request)) return;
      this.showError(citationPath, citationPath, documentReadFailure(error));
    }
  };

  openKorvanePath = async (rawPath: string, title?: string, hint?: PathHint): Promise<void> => {
    const path = rawPath.trim();
    const accessToken = this.context.accessToken;
    if (!accessToken) {
      this.context.requireLogin(sourceLoginMessage);
      return;
    }
    if (path === "" || hasUrlScheme(path) || isUuidLike(path) || !isOpenableCitationPath(path)) {
      this.nextRequest();
      this.showError(path || null, path || null, citationRefusedMessage);
      return;
    }
    const request = this.nextRequest();
    const shownTitle = title || lastPathSegment(path);
    this.showLoading({ path, target: path, title: shownTitle });
    let kind: PathKind;
    try {
      kind = await this.resolvePathKind(accessToken, path, hint);
    } catch {
      if (this.isCurrent(request)) this.showError(path, path, fileOpenFailedMessage);
      return;
    }
    if (!this.isCurrent(request)) return;
    if (kind === "folder") {
      this.setDocumentReader({
        ...closedDocumentReader,
        status: "ready",
        view: "folder",
        path,
        target: path,
        title: shownTitle,
      });
      return;
    }
    if (kind !== "document") {
      await this.openAssetPreview(accessToken, path, shownTitle, request);
      return;
    }
    await this.openSource({
      id: `korvane-path:${path}`,
      kind: "korvane_document",
      path,
      title: title || path,
      content: "",
    });
  };

  openDocumentPath = (path: string): Promise<void> =>
    this.openSource({
      id: `file-tree:${path}`,
      kind: "korvane_document",
      path,
      title: lastPathSegment(path),
      content: "",
    });

  openWikiTarget = async (rawTarget: string, basePath?: string | null): Promise<void> => {
    const target = rawTarget.trim();
    if (target === "") return;
    if (isWebAddress(target)) {
      await this.openSource({ kind: "web", url: target });
      return;
    }
    const reference = parseReferenceTarget(target, basePath);
    if (!reference) {
      this.nextRequest();
      this.setDocumentReader({
        ...closedDocumentReader,
        status: "error",
        view: "document",
        target,
        error: referenceRefusedMessage,
      });
      return;
    }
    const request = this.nextRequest();
    const accessToken = this.context.accessToken;
    if (!accessToken) {
      this.context.requireLogin(referenceLoginMessage);
      return;
    }
    this.showLoading({ path: reference.path, target: reference.target, title: lastPathSegment(reference.path) });
    let lastFailure: unknown;
    try {
      const { document, path } = await this.readFirstAvailable(accessToken, reference.candidates);
      if (!this.isCurrent(request)) return;
      this.setDocumentReader({
        status: "ready",
        view: "document",
        path,
        target: reference.target,
        title: document.title || lastPathSegment(path),
        document,
        error: "",
      });
      return;
    } catch (error) {
      lastFailure = error;
    }
    if (!this.isCurrent(request)) return;
    await this.openUnreadableReference(accessToken, reference.candidates, reference.target, lastFailure, request);
  };

  // Re-reads a document into every ready view of it, current or stored.
  refreshOpenDocumentPath = async (path: string): Promise<void> => {
    const accessToken = this.context.accessToken;
    if (!accessToken) return;
    let document: KnowledgeDocument;
    try {
      document = await this.deps.readDocument(accessToken, path);
    } catch (error) {
      this.deps.warn("Unable to refresh open Korvane document after knowledge event.", error);
      return;
    }
    this.replaceInViews(path, (state) => ({
      ...state,
      document,
      title: state.title || document.title || path,
    }));
  };

  updateOpenDocumentContent = (path: string, content: string, revision: unknown): void => {
    this.replaceInViews(path, (state) => ({
      ...state,
      document: {
        ...state.document!,
        content,
        revision: typeof revision === "string" ? revision : (state.document!.revision ?? null),
      },
    }));
  };

  // Reacts to the latest knowledge event: re-reads open documents that another window changed.
  handleKnowledgeEvent = (event: KnowledgeEvent | null): void => {
    const id = eventIdOf(event);
    if (id === null || id === this.lastEventId) return;
    this.lastEventId = id;
    const path = eventPathOf(event);
    if (!this.context.accessToken || path === null) return;
    if (eventOriginOf(event) === this.deps.windowOrigin) return;
    const shown =
      isReadyDocumentOf(this.state, path) ||
      [...this.readersByChat.values()].some((state) => isReadyDocumentOf(state, path));
    if (shown) this.eventRefresh.request(path, () => this.refreshOpenDocumentPath(path));
  };

  private replaceInViews(path: string, update: (state: DocumentReaderState) => DocumentReaderState): void {
    for (const [key, state] of this.readersByChat) {
      if (isReadyDocumentOf(state, path)) this.readersByChat.set(key, update(state));
    }
    if (isReadyDocumentOf(this.state, path)) this.setDocumentReader(update(this.state));
  }

  private async openUnreadableReference(
    accessToken: string,
    candidates: string[],
    target: string,
    lastFailure: unknown,
    request: number,
  ): Promise<void> {
    const fallback = candidates.find(isOpenableCitationPath);
    if (!fallback) {
      this.showError(candidates[0] ?? null, target, documentReadFailure(lastFailure));
      return;
    }
    let kind: PathKind;
    try {
      kind = await this.resolvePathKind(accessToken, fallback, undefined);
    } catch {
      kind = "document";
    }
    if (!this.isCurrent(request)) return;
    if (kind === "folder") {
      this.setDocumentReader({
        ...closedDocumentReader,
        status: "ready",
        view: "folder",
        path: fallback,
        target,
        title: lastPathSegment(fallback),
      });
    } else if (kind === "document") {
      this.showError(fallback, target, documentReadFailure(lastFailure));
    } else {
      await this.openAssetPreview(accessToken, fallback, lastPathSegment(fallback), request);
    }
  }

  private async openAssetPreview(accessToken: string, path: string, title: string, request: number): Promise<void> {
    try {
      const asset = await this.deps.fetchAsset(accessToken, path);
      if (!this.isCurrent(request)) return;
      const contentType = asset.contentType || null;
      const objectUrl = this.deps.createObjectUrl(previewBlob(asset.content, contentType));
      this.recordObjectUrl(this.context.activeChatKey ?? noChatKey, objectUrl);
      this.setDocumentReader({
        status: "ready",
        view: "asset",
        path,
        target: path,
        title,
        document: null,
        error: "",
        objectUrl,
        contentType,
      });
    } catch (error) {
      if (!this.isCurrent(request)) return;
      this.showError(path, path, errorMessageOf(error) || fileOpenFailedMessage);
    }
  }

  private async resolvePathKind(accessToken: string, path: string, hint: PathHint | undefined): Promise<PathKind> {
    const decided = kindOfHint(hint);
    if (decided) return decided;
    const slash = path.indexOf("/", 1);
    if (slash < 0) {
      try {
        await this.deps.listTree(accessToken, path);
        return "folder";
      } catch {
        return "document";
      }
    }
    try {
      const parent = path.slice(0, path.lastIndexOf("/"));
      const entry = treeEntriesOf(await this.deps.listTree(accessToken, parent)).find(
        (candidate) => candidate.path === path,
      );
      return entry ? kindOfEntryType(entry.type, entry.content_type) : "document";
    } catch {
      return "document";
    }
  }

  private async readFirstAvailable(
    accessToken: string,
    candidates: string[],
  ): Promise<{ document: KnowledgeDocument; path: string }> {
    let lastFailure: unknown = new Error("Unable to open this document.");
    const tried = new Set<string>();
    for (const path of candidates) {
      if (path === "" || tried.has(path)) continue;
      tried.add(path);
      try {
        return { document: await this.deps.readDocument(accessToken, path), path };
      } catch (error) {
        lastFailure = error;
      }
    }
    throw lastFailure;
  }

  // A ready or error reader stays up until the new result arrives.
  private showLoading(fields: { path: string; target: string; title: string }): void {
    if (this.state.status !== "closed" && this.state.status !== "loading") return;
    this.setDocumentReader({ ...closedDocumentReader, status: "loading", view: "document", ...fields });
  }

  private showError(path: string | null, target: string | null, error: string): void {
    this.setDocumentReader({ ...closedDocumentReader, status: "error", view: "document", path, target, error });
  }

  private nextRequest(): number {
    this.requestNumber += 1;
    return this.requestNumber;
  }

  private isCurrent(request: number): boolean {
    return this.requestNumber === request;
  }

  private storeReader(chatKey: string, reader: DocumentReaderState): void {
    this.readersByChat.set(chatKey, reader);
    if (!(reader.status === "ready" && reader.view === "asset" && reader.objectUrl)) {
      this.releaseObjectUrl(chatKey);
    }
  }

  private recordObjectUrl(chatKey: string, url: string): void {
    const previous = this.objectUrls.get(chatKey);
    if (previous && previous !== url) this.deps.revokeObjectUrl(previous);
    this.objectUrls.set(chatKey, url);
  }

  private releaseObjectUrl(chatKey: string): void {
    const url = this.objectUrls.get(chatKey);
    if (!url) return;
    this.objectUrls.delete(chatKey);
    this.deps.revokeObjectUrl(url);
  }
}
