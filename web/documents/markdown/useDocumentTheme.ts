// The page's colour theme, for what a document draws with colours of its own (diagrams): the shell store's.
import { shellStore, type ShellState } from "../../shared/shellStore";
import { useStore } from "../../shared/useStore";
import type { DocumentTheme } from "./mermaidTheme";

const selectTheme = (state: ShellState): DocumentTheme => state.themeMode;

export function useDocumentTheme(): DocumentTheme {
  return useStore(shellStore, selectTheme);
}
