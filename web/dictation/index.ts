// What other areas use of dictation: the speech wrappers and events, the stored choices, the tab, dictation into a text box.
export * from "./speechTypes";
export * from "./speechCommands";
export * from "./speechEvents";
export * from "./speechChoices";
export { restoreStoredInputDevice } from "./restoreInputDevice";
export { createDictationTab, type DictationTab, type DictationTabState, type DictationNotice } from "./dictationTab";
export { DictationSettingsPanel } from "./DictationSettingsPanel";
export { useDictation, type Dictation } from "./useDictation";
