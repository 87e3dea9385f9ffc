// The page's tests in Debian's Chromium (the test tool's own browser
// download is not used). The page is served by Python's http.server on
// 127.0.0.1, as the README starts it, from VORN_WEB_OUT on VORN_WEB_PORT.
import {defineConfig} from '@playwright/test';

const out = process.env.VORN_WEB_OUT;
const port = Number(process.env.VORN_WEB_PORT || 8733);
if (!out) throw new Error('VORN_WEB_OUT names the folder web/build.sh made');

export default defineConfig({
  testDir: 'tests',
  testMatch: '*.browser.mjs',
  outputDir: process.env.VORN_WEB_RESULTS || 'test-results',
  retries: 0,
  workers: 1,
  timeout: 180000,
  reporter: 'list',
  use: {
    baseURL: `http://127.0.0.1:${port}/`,
    acceptDownloads: true,
    launchOptions: {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      // No connections of the browser's own: the machine may have no network.
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    },
  },
  webServer: {
    command: `python3 -m http.server --bind 127.0.0.1 --directory "${out}" ${port}`,
    url: `http://127.0.0.1:${port}/index.html`,
    reuseExistingServer: false,
    // The server's log of every request is noise; a server that does not
    // start fails the run by its timeout.
    stderr: 'ignore',
    timeout: 30000,
  },
});
