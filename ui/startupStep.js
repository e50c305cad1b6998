// A start-up step that fails says so in one line, in the program's log as
// well, and the steps after it still run: a tray that cannot be made must not
// cost the user the strip.
import { error as logError } from './shell/log.js';

function reportFailure(line) {
  console.error(line);
  logError(line).catch(() => {});
}

// Answers what `run` answers, or undefined when it failed.
export async function startupStep(name, run, report = reportFailure) {
  try {
    return await run();
  } catch (error) {
    report(`olix: start-up: ${name} failed: ${error?.message ?? error}`);
    return undefined;
  }
}
