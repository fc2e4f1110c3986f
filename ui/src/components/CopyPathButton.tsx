import { useEffect, useState } from "react";
import { Check, Copy } from "lucide-react";
import { copyText } from "./clipboard";

interface CopyPathButtonProps {
  path: string;
  className?: string;
  autoFocus?: boolean;
}

type CopyState = "idle" | "copied" | "failed";

const LABELS: Record<CopyState, string> = { idle: "Copy path", copied: "Copied", failed: "Copy failed" };

/** Copies the whole path to the clipboard and says so for a moment. */
export function CopyPathButton({ path, className = "neutral-button", autoFocus = false }: CopyPathButtonProps) {
  const [state, setState] = useState<CopyState>("idle");

  useEffect(() => {
    if (state === "idle") return;
    const timer = setTimeout(() => setState("idle"), 2000);
    return () => clearTimeout(timer);
  }, [state]);

  return (
    <button
      type="button"
      className={`copy-path-button ${className}`}
      data-tooltip={`Copy ${path}`}
      data-autofocus={autoFocus ? true : undefined}
      onClick={async () => setState((await copyText(path)) ? "copied" : "failed")}
    >
      {state === "copied" ? <Check size={12} /> : <Copy size={12} />}
      {LABELS[state]}
    </button>
  );
}
