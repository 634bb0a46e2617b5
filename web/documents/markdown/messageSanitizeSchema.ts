// The sanitizer's default allow-list, widened by the presentational attributes that authored tables and images use.
import { defaultSchema } from "rehype-sanitize";

type Schema = typeof defaultSchema;
type AttributeList = NonNullable<Schema["attributes"]>[string];

const additions: Record<string, AttributeList> = {
  div: ["style"],
  span: ["style"],
  img: ["style", "width", "height"],
  table: ["style", "align"],
  td: ["style", "align", "colSpan", "rowSpan"],
  th: ["style", "align", "colSpan", "rowSpan"],
  ol: ["type"],
};

function widen(schema: Schema): Schema {
  const attributes = { ...schema.attributes };
  for (const [tag, extra] of Object.entries(additions)) {
    attributes[tag] = [...(attributes[tag] ?? []), ...extra];
  }
  // A picture's sources would load whatever they name: only the image itself, whose address the image rule checks,
  // may load anything.
  attributes.source = [];
  // Images of the page's own data load too; where an address may point is the image rule's decision.
  const protocols = { ...schema.protocols, src: [...(schema.protocols?.src ?? []), "data", "blob"] };
  return { ...schema, attributes, protocols };
}

export const messageSanitizeSchema: Schema = widen(defaultSchema);
