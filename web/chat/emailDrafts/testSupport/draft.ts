// A staged Gmail draft whose fields all derive from its id.
import type { EmailDraft } from "../draftRules";

export const draft = (id: string, overrides: Partial<EmailDraft> = {}): EmailDraft => ({
  id,
  status: "staged",
  provider: "gmail",
  to: [`${id}@x.io`],
  cc: [],
  bcc: [],
  subject: `Subject ${id}`,
  bodyMarkdown: `Body ${id}`,
  renderedPreviewHtml: `<p>Body ${id}</p>`,
  ...overrides,
});
