import { describe, expect, it } from "vitest";
import { EXPORT_DIR_KEY, exportFolderLabel, loadExportDir, saveExportDir } from "./exportDirStorage";

describe("export folder", () => {
  it.each([
    ["/Volumes/Media/Out/", "Out"],
    ["/Users/ana/Movies", "Movies"],
    ["/", "Folder"],
    ["C:\\Videos\\Done", "Done"],
  ])("%s is labelled %s", (dir, label) => {
    expect(exportFolderLabel(dir)).toBe(label);
  });

  it("persists under its key and is removed on reset", () => {
    expect(loadExportDir()).toBeNull();
    saveExportDir("/Volumes/Media/Out");
    expect(window.localStorage.getItem(EXPORT_DIR_KEY)).toBe("/Volumes/Media/Out");
    expect(loadExportDir()).toBe("/Volumes/Media/Out");
    saveExportDir(null);
    expect(window.localStorage.getItem(EXPORT_DIR_KEY)).toBeNull();
  });
});
