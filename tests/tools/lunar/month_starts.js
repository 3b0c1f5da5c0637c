// Prints the first day of every lunar month from November 1900 to February
// 2051 as "yyyy-mm-dd,month" (a leap month negative), read from an
// independent implementation of the Chinese calendar. Its output is the
// fixture tools/controls/testdata/lunar_month_starts.csv; see generate.sh.
const { Solar } = require('lunar-javascript');

const day = new Date(Date.UTC(1900, 10, 1));
const last = new Date(Date.UTC(2051, 1, 28));
const pad = (n) => String(n).padStart(2, '0');
console.log('solar,lunar_month');
for (; day <= last; day.setUTCDate(day.getUTCDate() + 1)) {
  const y = day.getUTCFullYear(), m = day.getUTCMonth() + 1, d = day.getUTCDate();
  const lunar = Solar.fromYmd(y, m, d).getLunar();
  if (lunar.getDay() === 1) console.log(`${y}-${pad(m)}-${pad(d)},${lunar.getMonth()}`);
}
