// The documents area as other floors see it: pinned applications (their store follows the signed-in
// instance), saving documents and their views.
export { PinnedAppIcon } from "./PinnedAppIcon";
export { PinnedApplicationView } from "./PinnedApplicationView";
export {
  backfillPinnedApplications,
  pinnedApplicationsChangedEvent,
  setPinnedApplicationsInstance,
  unpinApplication,
  type PinnedApplication,
} from "./pinnedApplications";
export { isHtmlDocument, saveDocumentAs, saveFileName, type SavableDocument } from "./saveDocument";
export { usePinnedApplications } from "./usePinnedApplications";
