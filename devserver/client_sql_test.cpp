/*
 * Checks the SQL normaliser, the recogniser of the pop-up's four statement shapes, and ClientSql
 * on an in-memory store. The ClientSql tests cover column typing in an open, refusal of a
 * transaction statement and a schema change, and the time limit on a runaway query.
 */
#include "devserver/client_sql.h"

#include <gtest/gtest.h>

#include "devserver/store.h"
#include "platform/data/record_set.h"

namespace devserver {
namespace {

TEST(NormaliseSqlTest, BlanksCaseAndLiteralsAreNormalised) {
  // The doubled quote in 'It''s' reads as one quote and '' as an empty literal. CR LF and runs of
  // blanks fold to one space, and blanks around commas and '=' vanish.
  const NormalisedSql n = NormaliseSql("  SELECT  a ,b\r\n FROM  t where x = 'It''s' and y='' ");
  EXPECT_EQ(n.Text, "select a,b from t where x=? and y=?");
  EXPECT_EQ(n.Literals, (std::vector<std::string>{"It's", ""}));
  EXPECT_TRUE(n.Complete);
  // A literal that never closes marks the result incomplete instead of raising.
  EXPECT_FALSE(NormaliseSql("select 'open").Complete);
}

TEST(RecogniseSqlTest, ShapesTable) {
  const std::string fetch =
      " select top 1 po00701,po00702,po00703,po00604,po00605,pj00402,po00802=isnull(po00802,'')     from vxpo006 "
      "left join vxpo008 on po00801=po00601,    vxpo007 left join vxpj004 on po00703=pj00401     where "
      "po00702=po00601 and po00708=0 and po00710=0 and po00704='7' ";
  // Each case gives the expected shape and, for a recognised one, its literals in order; the
  // isnull default '' is the first literal of every FetchMessage.
  const struct {
    std::string sql;
    SqlShape shape;
    std::vector<std::string> literals;
  } cases[] = {
      {fetch + " order by po00705", SqlShape::FetchMessage, {"", "7"}},
      {fetch + " and po00701 not in ('1','2') order by po00705\r\n", SqlShape::FetchMessage, {"", "7", "1", "2"}},
      {fetch + " and po00701 not in () order by po00705", SqlShape::None, {}},
      {fetch + " order by po00705 desc", SqlShape::None, {}},
      {" update vxpo007 set po00708=1,po00707=convert(varchar(19),getdate(),120) where po00708=0 and po00701='9'",
       SqlShape::MarkRead, {"9"}},
      {"exec vxpo006_SendInsert '1', '2','a''b','c'", SqlShape::SendReply, {"1", "2", "a'b", "c"}},
      {"exec vxpo006_SendInsert '1', '2','a'b','c'", SqlShape::None, {}},  // a quote not doubled
      {"exec vxpo006_SendInsert '1', '2','a'", SqlShape::None, {}},
      {"select 1", SqlShape::None, {}},
  };
  // Literals are compared only for recognised shapes, since a None result promises no literal
  // list.
  for (const auto& c : cases) {
    const RecognisedSql r = RecogniseSql(c.sql);
    EXPECT_EQ(r.Shape, c.shape) << c.sql;
    if (c.shape != SqlShape::None) {
      EXPECT_EQ(r.Literals, c.literals) << c.sql;
    }
  }
}

TEST(ClientSqlTest, OpenTypesColumnsFromTheirValues) {
  Store store(":memory:");
  ClientSql sql(store);
  data::RecordSet rs;
  // 5000000000 does not fit in 32 bits, so it is read back as a large int, while i is expected to
  // be typed int from its value.
  rs.LoadFromMemory(sql.Open("select 1 as i, 5000000000 as big, 1.5 as f, 'x' as s, null as n"));
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.FieldByName("i").Def().DtType, "int");
  EXPECT_EQ(rs.FieldByName("big").AsLargeInt(), 5000000000);
  EXPECT_DOUBLE_EQ(rs.FieldByName("f").AsFloat(), 1.5);
  EXPECT_EQ(rs.FieldByName("s").AsString(), "x");
  EXPECT_TRUE(rs.FieldByName("n").IsNull());
  // begin opens a transaction and create table changes the schema; both must raise DevError.
  EXPECT_THROW(sql.Open("begin"), DevError);
  EXPECT_THROW(sql.Execute("create table vxnew(a)"), DevError);
}

TEST(ClientSqlTest, ALongStatementStopsAtTheTimeLimit) {
  Store store(":memory:");
  ClientSql sql(store, std::chrono::milliseconds(50));
  try {
    // The recursive query never ends by itself, so only the 50 ms limit given above can stop it.
    sql.Open("with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n");
    ADD_FAILURE() << "no time limit";
  } catch (const DevError& e) {
    EXPECT_STREQ(e.what(), "语句执行超过时限");
  }
}

}  // namespace
}  // namespace devserver
