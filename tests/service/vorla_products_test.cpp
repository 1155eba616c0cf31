/*
 * Tests of the product service: each drives `Vorla::product()` against the fixture's scripted HTTP
 * server and checks which delegate callbacks land in the shared call log. The fixture binds a
 * recording delegate to that log in `SetUp` and detaches it in `TearDown`. Two table tests run
 * every token state and reply kind through `checkCase`, with the lambda as the request and a
 * constant as the good body. The other tests check the order of parsed products, the request sent,
 * how null and empty form blocks differ, and where the OCR query flag comes from.
 */
#include "service/vorla_products.h"

#include <nlohmann/json.hpp>
#include <set>

#include "tests/service/journey_fixture.h"

namespace vorla::testing {
namespace {

// Two products in a fixed order; ProductsArriveInTheOrderOfTheArray checks the first name and the
// second id.
constexpr const char* kProducts = R"([{"name":"Current account","id":1},{"name":"Savings","id":2}])";
// A good form reply: one integration block holding one required field.
constexpr const char* kFormInfo =
    R"({"integrationInfos":[{"integrationName":"Personal","integrationType":1,)"
    R"("integrationFields":[{"isRequired":true,"fieldTypes":1,"fieldName":"Full name"}]}]})";

// Logs each callback by name so the tests can assert which one fired and how many times. It also
// keeps the last list it was handed, so content can be checked.
class RecordingProductsDelegate : public VorlaProductsDelegate {
 public:
  explicit RecordingProductsDelegate(CallLog& log) : log_(log) {}
  void productsFinishedWithError(const VorlaError& error) override {
    log_.record("productsFinishedWithError", error);
  }
  void products(const std::vector<ProductsResponseElement>& list) override {
    // Overwritten on every call, so after the second fetch an empty array leaves this empty rather
    // than holding the earlier two products.
    lastProducts = list;
    log_.record("products");
  }
  void FormInfofields(const std::vector<IntegrationInfo>& fields) override {
    lastFields = fields;
    log_.record("FormInfofields");
  }
  void EmptyFormInfofields() override { log_.record("EmptyFormInfofields"); }

  std::vector<ProductsResponseElement> lastProducts;
  std::vector<IntegrationInfo> lastFields;

 private:
  CallLog& log_;
};

class ProductsTest : public JourneyFixture {
 protected:
  void SetUp() override {
    JourneyFixture::SetUp();
    delegate = std::make_shared<RecordingProductsDelegate>(log);
    // The product service is reached through `Vorla::product()`, so the delegate must be set on it
    // before any test sends a request.
    Vorla::product()->setDelegate(delegate);
  }
  void TearDown() override {
    JourneyFixture::TearDown();
    // Detaching keeps any later callback from reaching this test's delegate, which records into
    // this fixture's log.
    Vorla::product()->setDelegate(nullptr);
  }
  std::shared_ptr<RecordingProductsDelegate> delegate;
};

constexpr auto kServer = VorlaErrorEnum::serverError;
constexpr auto kNoJourney = VorlaErrorEnum::journeyIsNotGenerated;

TEST_F(ProductsTest, ProductListReportsEveryTokenStateAndReply) {
  const std::string failure = "productsFinishedWithError";
  // Each row holds the token state, the reply, whether a request should reach the server, the
  // expected callback, and the expected error kind and text. Only the absent-token row expects no
  // request.
  const FeatureCase cases[] = {
      {Token::absent, Reply::good, false, failure, kNoJourney, "Journey was not generated"},
      // Only an absent token is refused; an empty one is sent.
      {Token::empty, Reply::good, true, "products", std::nullopt, ""},
      {Token::valid, Reply::good, true, "products", std::nullopt, ""},
      // A JSON object is not a product list: reported, or the host would wait for ever.
      {Token::valid, Reply::emptyObject, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::wrongShape, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::status401, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::status500, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::transportError, true, failure, kServer, "Server Error"},
  };
  // `kProducts` serves as the body of every `Reply::good` row.
  for (const FeatureCase& c : cases) checkCase(c, kProducts, [] { Vorla::product()->getProducts(); });
}

TEST_F(ProductsTest, FormInformationReportsEveryTokenStateAndReply) {
  const std::string failure = "productsFinishedWithError";
  // Differs from the product list in one row: an empty object is a valid form reply and yields
  // `EmptyFormInfofields` rather than an error.
  const FeatureCase cases[] = {
      {Token::absent, Reply::good, false, failure, kNoJourney, "Journey was not generated"},
      {Token::empty, Reply::good, true, "FormInfofields", std::nullopt, ""},
      {Token::valid, Reply::good, true, "FormInfofields", std::nullopt, ""},
      {Token::valid, Reply::emptyObject, true, "EmptyFormInfofields", std::nullopt, ""},
      {Token::valid, Reply::wrongShape, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::status401, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::status500, true, failure, kServer, "Server Error"},
      {Token::valid, Reply::transportError, true, failure, kServer, "Server Error"},
  };
  for (const FeatureCase& c : cases) checkCase(c, kFormInfo, [] { Vorla::product()->getFormInfo(7, true); });
}

// The first fetch checks parsing order and the outgoing request. The second checks that an empty
// array is a successful, empty list.
TEST_F(ProductsTest, ProductsArriveInTheOrderOfTheArray) {
  server->enqueue(ScriptedResponse::json(200, kProducts));
  Vorla::product()->getProducts();
  waitForExchanges();
  ASSERT_EQ(delegate->lastProducts.size(), 2u);
  EXPECT_EQ(delegate->lastProducts[0].name, "Current account");
  EXPECT_EQ(delegate->lastProducts[1].id, 2);

  const auto request = server->requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path(), "/api/GetProducts");
  // The product list is asked for with an empty JSON object as the body.
  EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json::object());

  server->enqueue(ScriptedResponse::json(200, "[]"));
  Vorla::product()->getProducts();
  waitForExchanges();
  EXPECT_TRUE(delegate->lastProducts.empty());
  // Two fetches, two `products` calls: the empty array did not also raise an error.
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ProductsTest, FormInformationDistinguishesNullFromEmptyBlocks) {
  struct Case {
    const char* body;
    const char* call;
  };
  // A null block is empty form info, an empty array is a valid empty list, and a field type of 20
  // makes the whole reply fail.
  const Case cases[] = {
      {R"({"integrationInfos":null})", "EmptyFormInfofields"},
      {R"({"integrationInfos":[]})", "FormInfofields"},
      {R"({"integrationInfos":[{"integrationFields":[{"fieldTypes":20}]}]})", "productsFinishedWithError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Cleared for each case, so every case must produce exactly one callback of its own.
    log = CallLog();
    server->enqueue(ScriptedResponse::json(200, c.body));
    Vorla::product()->getFormInfo(3, std::nullopt);
    waitForExchanges();
    if (!c.call) {
      EXPECT_EQ(log.size(), 0u);
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.calls()[0].name, c.call);
  }
}

// The shared OCR flag is set to true, yet an absent argument still sends false. Only an explicit
// true sends true.
TEST_F(ProductsTest, TheOcrFlagComesFromTheArgumentOnly) {
  Vorla::shared().setOCREnabled(true);
  Vorla::product()->getFormInfo(42, std::nullopt);
  Vorla::product()->getFormInfo(42, false);
  Vorla::product()->getFormInfo(42, true);
  waitForExchanges();
  // Restored so the shared flag does not carry into other tests.
  Vorla::shared().setOCREnabled(false);
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 3u);
  // The three calls may reach the server in any order, so the targets are counted, not indexed.
  std::multiset<std::string> targets;
  for (const auto& r : requests) targets.insert(r.target);
  EXPECT_EQ(targets.count("/api/GetFormInfoByProductId?productId=42&isOcrEnabled=false"), 2u);
  EXPECT_EQ(targets.count("/api/GetFormInfoByProductId?productId=42&isOcrEnabled=true"), 1u);
}

}  // namespace
}  // namespace vorla::testing
