// Zoom steps of the diagram viewer.
export const minZoom = 0.25;
export const maxZoom = 4;
export const zoomStep = 0.25;

export function stepZoom(zoom: number, direction: 1 | -1): number {
  return Math.min(maxZoom, Math.max(minZoom, zoom + direction * zoomStep));
}
