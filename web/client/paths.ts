// Encoding of values placed into request paths.

// A knowledge path for a URL: each "/"-separated piece encoded as one URI component, no leading "/".
// Dot segments are refused: URI-component encoding leaves "." alone and the URL parser resolves them.
export function encodePathSegments(path: string): string {
  const pieces = path.trim().replace(/^\/+/, "").split("/");
  for (const piece of pieces) {
    if (isDotSegment(piece)) throw new Error(`Korvane path must not contain "." or ".." segments: ${path}`);
  }
  return pieces.map(encodeURIComponent).join("/");
}

// An identifier as exactly one path segment. An absent or empty one would address another resource,
// and "." or ".." would climb out of the path, so those are refused rather than sent.
export function encodeIdSegment(value: unknown, name: string): string {
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  if (typeof value !== "string" || value === "") throw new Error(`Korvane request is missing ${name}.`);
  if (isDotSegment(value)) throw new Error(`Korvane request has an invalid ${name}: ${value}`);
  return encodeURIComponent(value);
}

// Only the raw spellings matter: a "%" in the input is itself encoded, so "%2e" reaches the server as "%252e".
function isDotSegment(piece: string): boolean {
  return piece === "." || piece === "..";
}
