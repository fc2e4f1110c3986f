// Display formats for frame rates, sizes and one-line summaries.

export const TIMES = "\u00d7";
export const BULLET = " \u2022 ";
export const ARROW = " \u2794 ";

/** 23.976 -> "24.0" */
export const oneDecimal = (value: number) => (Number.isFinite(value) ? value : 0).toFixed(1);

/** 23.976 -> "24.0 FPS" */
export const formatFps = (fps: number) => `${oneDecimal(fps)} FPS`;

/** 1280, 720 -> "1280×720" */
export const formatSize = (width: number, height: number) => `${width}${TIMES}${height}`;

/** 1280, 720 -> "1280 × 720" (the target tile's spaced form) */
export const formatSpacedSize = (width: number, height: number) => `${width} ${TIMES} ${height}`;
