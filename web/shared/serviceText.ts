// Names that come from the service (file names, folder and user names) shown as they are stored: direction controls
// in a name cannot make it read as another one ("…gnp.exe.md" as "…dm.exe.png").

const bidiControls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;
// C0 and C1 controls and DEL: matching them is the point.
// eslint-disable-next-line no-control-regex
const controlCharacters = /[\u0000-\u001F\u007F-\u009F]/g;

function codePoint(character: string): string {
  return `[U+${character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}]`;
}

// Direction controls shown as their code points, other controls removed.
export function visibleName(name: string): string {
  return name.replace(bidiControls, codePoint).replace(controlCharacters, "");
}

// A file name as an upload sends it: without direction or other control characters.
export function uploadFileName(name: string): string {
  return name.replace(bidiControls, "").replace(controlCharacters, "").trim() || "file";
}
