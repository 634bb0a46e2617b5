// A rendered diagram loads nothing from elsewhere: the renderer lets images in labels and addresses in styles
// through, so they are taken out of its picture before it joins the page.
import { isLoadableImage } from "./markdownText";

// Addresses in styles other than the picture's own fragments ("url(#marker)"), imports and image sets.
const outsideUrlPattern = /url\(\s*(?!['"]?#)[^)]*\)|(?:-webkit-)?image-set\([^)]*\)/gi;
const importPattern = /@import[^;]*;?/gi;
const referenceAttributes = ["href", "xlink:href", "src", "srcset"];

export function withoutOutsideCss(css: string): string {
  return css.replace(importPattern, "").replace(outsideUrlPattern, "none");
}

function isOwnFragment(value: string): boolean {
  return value.trim().startsWith("#");
}

// The parsed copy is inert: nothing in it is fetched while it is cleaned.
export function withoutOutsideReferences(svg: string, serverOrigin: string | null): string {
  const document = new DOMParser().parseFromString(`<body>${svg}</body>`, "text/html");
  for (const element of Array.from(document.body.querySelectorAll("*"))) {
    const tag = element.tagName.toLowerCase();
    if (tag === "img" && !isLoadableImage(element.getAttribute("src") ?? undefined, serverOrigin)) {
      element.remove();
      continue;
    }
    if (tag === "style") element.textContent = withoutOutsideCss(element.textContent ?? "");
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name.toLowerCase();
      if (name === "style" || attribute.value.includes("url(")) {
        element.setAttribute(attribute.name, withoutOutsideCss(attribute.value));
      } else if (
        tag !== "a" &&
        tag !== "img" &&
        referenceAttributes.includes(name) &&
        !isOwnFragment(attribute.value)
      ) {
        element.removeAttribute(attribute.name);
      }
    }
  }
  return document.body.innerHTML;
}
