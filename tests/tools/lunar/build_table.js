// Builds the 150 four-byte rows of the lunar table (1901-2050) from the
// month-start fixture: byte 0 = month of 1 January (bit 7 set for month 12)
// and its lunar day, bytes 1-2 = lengths of the 16 months from that month
// (bit 15 first, set = 30 days), byte 3 = leap month of the lunar year.
// Usage: node build_table.js <lunar_month_starts.csv>
const fs = require('fs');

const rows = fs.readFileSync(process.argv[2], 'utf8').trim().split('\n').slice(1).map((line) => {
  const [solar, month] = line.split(',');
  return { day: Date.parse(solar + 'T00:00:00Z') / 86400000, month: Number(month) };
});
const hex = (b) => b.toString(16).padStart(2, '0');

for (let year = 1901; year <= 2050; year++) {
  const jan1 = Date.UTC(year, 0, 1) / 86400000;
  let k = rows.findIndex((r, i) => r.day <= jan1 && rows[i + 1].day > jan1);
  const first = rows[k];
  const startMonth = Math.abs(first.month);
  const dayOfJan1 = jan1 - first.day + 1;
  let mask = 0;
  for (let i = 0; i < 16; i++) {
    // Months past the fixture's end are read by no date of 1901-2050.
    if (k + i + 1 >= rows.length) break;
    const len = rows[k + i + 1].day - rows[k + i].day;
    if (len === 30) mask |= 1 << (15 - i);
  }
  // The leap month of the lunar year that begins in this Gregorian year.
  let leap = 0;
  const newYear = rows.findIndex((r) => r.month === 1 && r.day > jan1);
  for (let i = newYear; i < newYear + 13 && i < rows.length; i++) {
    if (rows[i].month === 1 && i > newYear) break;
    if (rows[i].month < 0) leap = -rows[i].month;
  }
  const b0 = (startMonth === 12 ? 0x80 : 0) | dayOfJan1;
  console.log(`${year} ${hex(b0)} ${hex(mask >> 8)} ${hex(mask & 0xff)} ${hex(leap)}`);
}
