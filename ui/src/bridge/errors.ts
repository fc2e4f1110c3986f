// How a rejected invocation becomes the text the user sees: a text as it is, else an error's
// message, else the caller's fallback. An empty text counts as no text.
export function rejectionText(error: unknown, fallback: string): string {
  if (typeof error === "string") return error !== "" ? error : fallback;
  if (error !== null && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}
