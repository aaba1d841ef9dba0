// The host's permission gate and scripts behind a pipe (webhost_gate_peer):
// one JSON request per line, answered in order. What the peer writes to its
// standard error is kept, for the tests that read its diagnostics.
import { spawn } from 'node:child_process';
import readline from 'node:readline';

export class GatePeer {
  constructor(executable, key) {
    this.process = spawn(executable, [key], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.pending = [];
    this.stderr = '';
    this.process.stderr.on('data', (chunk) => { this.stderr += chunk; });
    readline.createInterface({ input: this.process.stdout }).on('line', (line) => {
      this.pending.shift()(JSON.parse(line));
    });
  }

  request(message) {
    return new Promise((resolve) => {
      this.pending.push(resolve);
      this.process.stdin.write(JSON.stringify(message) + '\n');
    });
  }

  close() { this.process.stdin.end(); }
}
