// What an MCP server's address or error may show. A user name or password in a stored URL (saved before the
// form refused them), a query's values (a token, often), a fragment and the values of `;name=value` path
// parameters are secrets: the screen shows that one is there, not what it is.

export const hiddenSecret = "•••";

// Each value hidden, its name kept; a part without a name may be a secret itself.
function hiddenValues(parts: string[]): string[] {
  return parts.map((part) =>
    part.includes("=") ? `${part.slice(0, part.indexOf("="))}=${hiddenSecret}` : hiddenSecret,
  );
}

function hiddenQuery(search: string): string {
  if (search === "" || search === "?") return search;
  return `?${hiddenValues(search.slice(1).split("&")).join("&")}`;
}

function hiddenFragment(hash: string): string {
  return hash === "" || hash === "#" ? hash : `#${hiddenSecret}`;
}

// Path segments keep their names; the parameters after a segment's first ";" are hidden.
function hiddenPathParameters(path: string): string {
  return path
    .split("/")
    .map((segment) => {
      const [name, ...parameters] = segment.split(";");
      return parameters.length === 0 ? segment : [name, ...hiddenValues(parameters)].join(";");
    })
    .join("/");
}

function parsedUrl(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

// The URL is read as the form's URL check reads it, so that what the server would take for credentials is
// hidden however it is written.
export function redactedMcpUrl(url: string): string {
  const parsed = parsedUrl(url);
  if (parsed && /^https?:$/.test(parsed.protocol)) {
    const credentials = parsed.username !== "" || parsed.password !== "" ? `${hiddenSecret}@` : "";
    const path = hiddenPathParameters(parsed.pathname);
    return `${parsed.protocol}//${credentials}${parsed.host}${path}${hiddenQuery(parsed.search)}${hiddenFragment(parsed.hash)}`;
  }
  // Not a web address: its scheme stays, and everything before the last "@" of its authority is hidden too.
  const end = url.search(/[?#]/);
  const head = end < 0 ? url : url.slice(0, end);
  const tail = end < 0 ? "" : url.slice(end);
  const hash = tail.indexOf("#");
  const search = hash < 0 ? tail : tail.slice(0, hash);
  const scheme = /^\s*[a-z][a-z0-9+.-]*:\/\//i.exec(head)?.[0] ?? "";
  const rest = head.slice(scheme.length);
  const shownHead = scheme + (rest.includes("@") ? `${hiddenSecret}@${rest.slice(rest.lastIndexOf("@") + 1)}` : rest);
  const query = search.startsWith("?") ? hiddenQuery(search) : "";
  return `${hiddenPathParameters(shownHead)}${query}${hash < 0 ? "" : hiddenFragment(tail.slice(hash))}`;
}

// An address inside a text is a run without spaces or quotes that starts with a scheme and holds a part that
// could carry a secret; punctuation that ends the sentence stays outside.
const wordInText = /[^\s"'<>`]+/g;
const addressLike = /^[a-z][a-z0-9+.-]*:.*[/@?#;]/i;
const sentenceEnd = /[.,;:!?)\]]+$/;

// An error the server met on a connection names its address as it was stored.
export function redactedMcpText(text: string): string {
  return text.replace(wordInText, (word) => {
    if (!addressLike.test(word)) return word;
    const end = sentenceEnd.exec(word)?.[0] ?? "";
    return redactedMcpUrl(word.slice(0, word.length - end.length)) + end;
  });
}

// A store's change whose error text may name a server's address, as the MCP commands' failures do.
export function redactingErrors<C extends { error?: string }>(update: (change: C) => void): (change: C) => void {
  return (change) => update(change.error ? { ...change, error: redactedMcpText(change.error) } : change);
}
