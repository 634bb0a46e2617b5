// The print page's stylesheet. It comes after the content so that it wins over any included styles.
const sans = 'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';
const mono = 'ui-monospace, SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace';

export const printStylesheet = `<style>
@page { margin: 18mm; }
html, body { width: auto; min-height: 100%; margin: 0; overflow: visible !important; background: #ffffff !important; color: #202720 !important; }
body { font-family: ${sans}; font-size: 11.5pt; line-height: 1.58; }
.korvane-print-page, .korvane-print-page * { box-sizing: border-box; max-height: none !important; overflow: visible !important; text-overflow: clip !important; transform: none !important; }
.korvane-print-page { display: block; width: 100%; margin: 0; padding: 0; background: #ffffff; color: #202720; }
.korvane-print-page .message-content { display: block; width: 100%; gap: 0; font: inherit; line-height: inherit; }
.korvane-print-page img, .korvane-print-page svg, .korvane-print-page video, .korvane-print-page canvas { max-width: 100%; height: auto; }
.korvane-print-page h1, .korvane-print-page h2, .korvane-print-page h3, .korvane-print-page h4, .korvane-print-page h5, .korvane-print-page h6 { margin: 0 0 5pt; break-after: avoid; page-break-after: avoid; font-weight: 700; line-height: 1.25; }
.korvane-print-page h1 { font-size: 16pt; }
.korvane-print-page h2 { margin-top: 14pt; font-size: 14pt; }
.korvane-print-page h3 { font-size: 12.5pt; }
.korvane-print-page p { margin: 0 0 7pt; orphans: 3; widows: 3; }
.korvane-print-page ul, .korvane-print-page ol { margin: 0 0 7pt 18pt; padding: 0; break-inside: auto; }
.korvane-print-page li { margin: 0 0 3pt; padding-left: 2pt; orphans: 3; widows: 3; }
.korvane-print-page blockquote { margin: 0 0 9pt; border-left: 3pt solid #aeb8aa; padding: 1pt 0 1pt 10pt; color: #4f5a50; font-style: italic; break-inside: avoid; page-break-inside: avoid; }
.korvane-print-page blockquote p { margin: 0 0 4pt; }
.korvane-print-page :not(pre) > code { border-radius: 3px; padding: 0 2pt; background: #f1f3ef; font-family: ${mono}; font-size: 0.92em; white-space: pre-wrap; }
.korvane-print-page pre { margin: 0 0 8pt; border: 1px solid #d9ded6; border-radius: 5px; padding: 8pt; background: #f7f8f5; white-space: pre-wrap; overflow-wrap: anywhere; break-inside: avoid; page-break-inside: avoid; }
.korvane-print-page a { color: inherit; text-decoration: underline; }
.korvane-print-page hr { border: 0; border-top: 1px solid #d9ded6; margin: 16pt 0; break-after: avoid; page-break-after: avoid; }
.korvane-print-page .message-table-wrap { width: 100%; margin: 0 0 12pt; overflow: visible; }
.korvane-print-page table { width: calc(100% - 3mm); table-layout: auto; border-collapse: separate; border-spacing: 0; border-top: 1px solid #c4ccc0; border-left: 1px solid #c4ccc0; margin: 0 0 12pt; background: #ffffff; }
.korvane-print-page col, .korvane-print-page colgroup { width: auto; }
.korvane-print-page th, .korvane-print-page td { border-right: 1px solid #c4ccc0; border-bottom: 1px solid #c4ccc0; padding: 6pt 7pt; text-align: left; vertical-align: top; white-space: normal; overflow-wrap: break-word; word-break: normal; }
.korvane-print-page th { background: #f5f6f3; color: #222922; font-weight: 700; }
.korvane-print-page tr { break-inside: avoid; page-break-inside: avoid; }
.korvane-print-page thead { display: table-header-group; }
.korvane-print-page .mermaid-diagram-expand, .mermaid-viewer { display: none !important; }
</style>`;
