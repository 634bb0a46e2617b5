import { manualSignInAddress } from "../shared/errorMessage";
import type { McpConnection } from "./settingsRecords";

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

// Path segments keep their names; the parameters after a segment's first ";" are hidden, and so is what
// stands before an "@" in a segment, as it would in an authority: a user name and password, often.
function hiddenPathParameters(path: string): string {
  return path
    .split("/")
    .map((segment) => {
      const at = segment.lastIndexOf("@");
      const named = at < 0 ? segment : `${hiddenSecret}@${segment.slice(at + 1)}`;
      const [name, ...parameters] = named.split(";");
      return parameters.length === 0 ? named : [name, ...hiddenValues(parameters)].join(";");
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

// An address inside a text is a run without spaces or quotes from a scheme on, holding a part that could carry
// a secret. The scheme need not start the run ("(https:", "url=https:", "：https:"), but it does not continue a
// longer name; punctuation that ends the sentence stays outside.
const wordInText = /[^\s"'<>`]+/g;
const schemeStart = /(?<![a-z0-9+.-])[a-z][a-z0-9+.-]*:/gi;
const addressLike = /^[a-z][a-z0-9+.-]*:.*[/@?#;]/i;
const sentenceEnd = /[.,;:!?)\]]+$/;

function redactedWord(word: string): string {
  for (const scheme of word.matchAll(schemeStart)) {
    const address = word.slice(scheme.index);
    if (!addressLike.test(address)) continue;
    const end = sentenceEnd.exec(address)?.[0] ?? "";
    return word.slice(0, scheme.index) + redactedMcpUrl(address.slice(0, address.length - end.length)) + end;
  }
  return hiddenBareUserInfo(word);
}

// A path or host named without its scheme: what stands before an "@" in a path segment, or before an "@" that
// follows a "user:password" pair, is hidden as in an address. An e-mail address has neither and stays.
function hiddenBareUserInfo(word: string): string {
  const at = word.lastIndexOf("@");
  if (at < 0 || !(word.includes("/") || word.slice(0, at).includes(":"))) return word;
  return word
    .split("/")
    .map((segment) =>
      segment.includes("@") ? `${hiddenSecret}@${segment.slice(segment.lastIndexOf("@") + 1)}` : segment,
    )
    .join("/");
}

const lineBreak = /^\r?\n$/;
const addressStart = /^[a-z][a-z0-9+.-]*:\/\//i;

// A server that wraps its lines may break an address anywhere, so a word and the next line's first word are
// read as one where that hides more; the break stays where reading them apart hides as much. A word that starts
// an address of its own is never taken for the rest of the one before.
function redactedWords(text: string): string {
  const words = [...text.matchAll(wordInText)];
  let shown = "";
  let end = 0;
  for (let index = 0; index < words.length; index++) {
    const first = words[index]!;
    shown += text.slice(end, first.index);
    let word = first[0];
    let redacted = redactedWord(word);
    end = first.index + word.length;
    for (let next = words[index + 1]; next && lineBreak.test(text.slice(end, next.index)); next = words[index + 1]) {
      if (addressStart.test(next[0])) break;
      const joined = redactedWord(word + next[0]);
      if (joined === redacted + redactedWord(next[0])) break;
      word += next[0];
      redacted = joined;
      end = next.index + next[0].length;
      index++;
    }
    shown += redacted;
  }
  return shown + text.slice(end);
}

// A value under a secret's name ("token=", "api_key=", "client-secret=", "apiKey=", "password=") is hidden
// wherever it stands, quoted or not, whichever address it came from; "monkey=" is no such name.
const namedValue = /(?<![\w.-])([\w.-]+)=(?:"([^"]*)"|'([^']*)'|([^\s"'<>`&,;]+))/g;
const secretName = /(?:^|[_.-])(?:token|key|secret|password)$/i;
const camelSecretName = /[a-z0-9](?:Token|Key|Secret|Password)$/;

function hiddenNamedValues(text: string): string {
  return text.replace(namedValue, (whole, name: string, doubled?: string, single?: string, bare?: string) => {
    if (!secretName.test(name) && !camelSecretName.test(name)) return whole;
    if (doubled !== undefined) return `${name}="${hiddenSecret}"`;
    if (single !== undefined) return `${name}='${hiddenSecret}'`;
    return `${name}=${hiddenSecret}${sentenceEnd.exec(bare!)?.[0] ?? ""}`;
  });
}

// Known secret values are hidden wherever they stand, also percent-encoded, in part or whole, with small or
// capital hex digits and a space as "+", as an encoder of any kind writes them inside another address. Shorter
// values would hide ordinary words and numbers; inside an address they are hidden by their place anyway.
const literalSecretMinLength = 4;
const utf8 = new TextEncoder();

function encodedByte(byte: number): string {
  const hex = byte.toString(16).padStart(2, "0");
  return `%${[...hex].map((digit) => (/[a-f]/.test(digit) ? `[${digit}${digit.toUpperCase()}]` : digit)).join("")}`;
}

function literalPattern(secret: string): RegExp {
  const forms = [...secret].map((char) => {
    const literal = char.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
    const encoded = [...utf8.encode(char)].map(encodedByte).join("");
    return `(?:${literal}|${encoded}${char === " " ? "|\\+" : ""})`;
  });
  return new RegExp(forms.join(""), "g");
}

function hiddenLiterals(text: string, secrets: readonly string[]): string {
  const known = [...new Set(secrets.filter((secret) => secret.length >= literalSecretMinLength))];
  // The longest first, so that a value inside another one does not leave the rest of it showing.
  return known
    .sort((a, b) => b.length - a.length)
    .reduce((shown, secret) => shown.replace(literalPattern(secret), hiddenSecret), text);
}

function redactedPart(text: string, secrets: readonly string[]): string {
  return redactedWords(hiddenNamedValues(hiddenLiterals(text, secrets)));
}

// An error the server met on a connection names its address as it was stored; `secrets` are the values known
// to belong to the server (see mcpSecretsOf). The address the program asks the user to open by hand for a
// sign-in is its own and stays whole, so that it can be used; only known secrets are hidden in it.
export function redactedMcpText(text: string, secrets: readonly string[] = []): string {
  const manual = manualSignInAddress(text);
  if (!manual) return redactedPart(text, secrets);
  return (
    redactedPart(text.slice(0, manual.start), secrets) +
    hiddenLiterals(text.slice(manual.start, manual.end), secrets) +
    redactedPart(text.slice(manual.end), secrets)
  );
}

// The secret values of a stored server that the page knows: what its address holds in its user info, query,
// fragment and path parameters, as stored and decoded.
export function mcpSecretsOf(connection: Pick<McpConnection, "url"> | null | undefined): string[] {
  const parsed = connection?.url ? parsedUrl(connection.url) : null;
  if (!parsed) return [];
  const raw = [
    parsed.username,
    parsed.password,
    ...parsed.search
      .slice(1)
      .split("&")
      .map((part) => part.slice(part.indexOf("=") + 1)),
    parsed.hash.slice(1),
    ...parsed.pathname
      .split("/")
      .flatMap((segment) => segment.split(";").slice(1))
      .map((parameter) => parameter.slice(parameter.indexOf("=") + 1)),
  ].filter((value) => value !== "");
  return [...new Set(raw.flatMap((value) => [value, decoded(value)]))];
}

function decoded(value: string): string {
  try {
    return decodeURIComponent(value.replace(/\+/g, " "));
  } catch {
    return value;
  }
}

// A store's change whose error text may name a server's address, as the MCP commands' failures do; `secrets`
// gives the values known at the time of the failure.
export function redactingErrors<C extends { error?: string }>(
  update: (change: C) => void,
  secrets: () => readonly string[] = () => [],
): (change: C) => void {
  return (change) => update(change.error ? { ...change, error: redactedMcpText(change.error, secrets()) } : change);
}
