// What happens when the page starts and the queue it finds (loaded paused from disk) has work left:
// the user's setting, kept in local storage like the export folder, decides.

export type StartupChoice = "ask" | "continue" | "keep";

export const STARTUP_CHOICES: readonly { choice: StartupChoice; label: string }[] = [
  { choice: "ask", label: "Ask" },
  { choice: "continue", label: "Continue" },
  { choice: "keep", label: "Keep paused" },
];

export const STARTUP_SETTING_TITLE = "When Kestrova starts with an unfinished queue";
export const QUEUE_STARTUP_KEY = "kestrova_queue_startup";

export function loadStartupChoice(): StartupChoice {
  try {
    const stored = window.localStorage.getItem(QUEUE_STARTUP_KEY);
    return stored === "continue" || stored === "keep" ? stored : "ask";
  } catch {
    return "ask";
  }
}

export function saveStartupChoice(choice: StartupChoice): void {
  try {
    if (choice === "ask") window.localStorage.removeItem(QUEUE_STARTUP_KEY);
    else window.localStorage.setItem(QUEUE_STARTUP_KEY, choice);
  } catch {
    // Storage can be unavailable (private mode); the choice then lasts for this session only.
  }
}

/** What the page does with the queue it found at start. */
export type StartupAction = "resume" | "ask" | "nothing";

export function startupAction(record: { paused: boolean; items: { state: string }[] }, choice: StartupChoice): StartupAction {
  const unfinished = record.items.some((item) => item.state === "waiting" || item.state === "stopped");
  if (!record.paused || !unfinished) return "nothing";
  if (choice === "continue") return "resume";
  return choice === "ask" ? "ask" : "nothing";
}
