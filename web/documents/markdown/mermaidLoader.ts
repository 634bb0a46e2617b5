// The diagram renderer is the page's largest library: it is fetched on the first diagram and kept for the page.
type MermaidApi = typeof import("mermaid").default;

let loading: Promise<MermaidApi> | null = null;

export function loadMermaid(): Promise<MermaidApi> {
  if (!loading) {
    loading = import("mermaid").then((module) => module.default);
    // A failed fetch may succeed on the next diagram.
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}
