// What a page asks the root to open in the document reader: a cited source, or a knowledge path with
// what is known of the file's type.
export type CitationSource = {
  url?: string | null;
  kind: string;
  absolutePath?: string | null;
  path?: string | null;
  documentId?: string | null;
  id?: string | null;
  title?: string | null;
  content?: string | null;
};

export type PathHint = { type?: string | null; contentType?: string | null };
