// The export folder is the one setting that outlives a restart, kept in local storage.

export const EXPORT_DIR_KEY = "kestrova_export_dir";

export function loadExportDir(): string | null {
  try {
    const stored = window.localStorage.getItem(EXPORT_DIR_KEY);
    return stored ? stored : null;
  } catch {
    return null;
  }
}

export function saveExportDir(dir: string | null): void {
  try {
    if (dir === null) window.localStorage.removeItem(EXPORT_DIR_KEY);
    else window.localStorage.setItem(EXPORT_DIR_KEY, dir);
  } catch {
    // Storage can be unavailable (private mode); the folder then lasts for this session only.
  }
}

/** Last non-empty path component, "Folder" when there is none (the root). */
export function exportFolderLabel(dir: string): string {
  const parts = dir.split(/[\\/]/).filter((part) => part !== "");
  return parts.length > 0 ? parts[parts.length - 1] : "Folder";
}
