import { visibleName } from "./serviceText";

// A name from the service, its direction isolated from the text around it and its direction controls shown.
export function ServiceName({ name, className }: { name: string; className?: string }) {
  return <bdi className={className}>{visibleName(name)}</bdi>;
}
