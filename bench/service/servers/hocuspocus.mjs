// The Hocuspocus peer of the sync comparison: its server with the defaults
// (documents in memory, no extensions), on 127.0.0.1 and the port given.
import { Server } from '@hocuspocus/server';

const port = Number(process.argv[2]);
const server = new Server({ port, address: '127.0.0.1', quiet: true });
await server.listen();
process.stdout.write('listening\n');
process.on('SIGTERM', async () => {
  await server.destroy();
  process.exit(0);
});
