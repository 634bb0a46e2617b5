// What other areas use of dictation: the speech wrappers, the event listeners, the stored choices and the tab.
export * from "./speechTypes";
export * from "./speechCommands";
export * from "./speechEvents";
export * from "./speechChoices";
export { restoreStoredInputDevice } from "./restoreInputDevice";
export { createDictationTab, type DictationTab, type DictationTabState, type DictationNotice } from "./dictationTab";
export { DictationSettingsPanel } from "./DictationSettingsPanel";
