import type { ReactNode } from "react";

interface DialogLayerProps {
  labelledBy: string;
  children: ReactNode;
}

/** Full-window dimmed layer centring one dialog card. */
export function DialogLayer({ labelledBy, children }: DialogLayerProps) {
  return (
    <div className="dialog-layer" data-no-window-drag onMouseDown={(event) => event.stopPropagation()}>
      <div className="dialog-card" role="dialog" aria-modal="true" aria-labelledby={labelledBy}>
        {children}
      </div>
    </div>
  );
}
