import type { ReactNode } from "react";
import { onWorkspaceDragPress } from "../window/windowDrag";

interface WorkspaceBandsProps {
  header: ReactNode;
  /** The video area: the source player or the comparison stage, and the preview's busy overlay. */
  children: ReactNode;
  footer: ReactNode;
  footerClassName?: string;
}

/** The three bands of the workspace with a video: header bar (a window-drag region), video area, footer bar. */
export function WorkspaceBands({ header, children, footer, footerClassName }: WorkspaceBandsProps) {
  return (
    <>
      <header className="workspace__header drag-region" onMouseDown={onWorkspaceDragPress}>
        {header}
      </header>
      <section className="workspace__video" data-no-window-drag>
        {children}
      </section>
      <footer className={footerClassName ? `workspace__footer ${footerClassName}` : "workspace__footer"}>{footer}</footer>
    </>
  );
}
