// Run by the state file as a child process, so that taking a large journal into a new snapshot does not hold up
// the server's answers: argv[2] is the state file, argv[3] the temporary file to write. It writes the blob ids
// the new snapshot names, as JSON, on standard output.

import { writeCompacted } from "./stateFile.js";

const [path, temp] = process.argv.slice(2);
process.stdout.write(JSON.stringify(writeCompacted(path!, temp!)));
