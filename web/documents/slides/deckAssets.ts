// The slide library, its Markdown plugin and the deck stylesheets, held as text for self-contained deck pages.
import revealCss from "reveal.js/reveal.css?raw";
import revealScript from "../../../node_modules/reveal.js/dist/reveal.js?raw";
import markdownPluginScript from "../../../node_modules/reveal.js/dist/plugin/markdown.js?raw";
import deckPrintCss from "./kvnDeckPrint.css?raw";
import deckThemeCss from "./kvnDeckTheme.css?raw";

export { deckPrintCss, deckThemeCss, markdownPluginScript, revealCss, revealScript };
