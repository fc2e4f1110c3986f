// Every start of a render gets a new run number. A render's outcome is applied only while its run
// is still the latest one, so a cancelled render that settles after a new start changes nothing.

export const isCurrentRun = (latestRunId: number, outcomeRunId: number) => latestRunId === outcomeRunId;
