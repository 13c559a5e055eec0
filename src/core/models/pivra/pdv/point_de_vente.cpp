#include "models/pivra/pdv/point_de_vente.h"

#include "models/record_forms.h"

namespace znt {

boost::json::object PointDeVente::toJson() const
{
    using forms::toJson;
    namespace bj = boost::json;
    bj::object o;
    o.reserve(24);
    o["pdvID"] = toJson(pdvID);
    o["name"] = toJson(name);
    o["street"] = toJson(street);
    o["streetnumber"] = toJson(streetnumber);
    o["postal_code"] = toJson(postal_code);
    o["city"] = toJson(city);
    o["country"] = toJson(country);
    o["country_code"] = toJson(country_code);
    o["latitude"] = toJson(latitude);
    o["longitude"] = toJson(longitude);
    o["language"] = toJson(language);
    o["email"] = toJson(email);
    o["openingHours"] = forms::listJson(openingHours);
    o["closurePeriods"] = forms::listJson(closurePeriods);
    o["invisible"] = toJson(invisible);
    o["coming_soon"] = toJson(coming_soon);
    o["action_codes"] = action_codes ? *action_codes : bj::array();
    o["partner"] = toJson(partner);
    o["logo"] = toJson(logo);
    o["position"] = toJson(position);
    o["voucher"] = toJson(voucher);
    o["pricing_factor"] = toJson(pricing_factor);
    o["expedition"] = toJson(expedition);
    o["creation_date"] = toJson(creation_date);
    return o;
}

QString PointDeVente::toString() const
{
    return forms::TextLines()
        .field("pdvID", pdvID)
        .field("name", name)
        .field("street", street)
        .field("streetnumber", streetnumber)
        .field("postal_code", postal_code)
        .field("city", city)
        .field("country", country)
        .field("country_code", country_code)
        .field("latitude", latitude)
        .field("longitude", longitude)
        .field("language", language)
        .field("email", email)
        .add("openingHours", forms::listText(openingHours))
        .add("closurePeriods", forms::listText(closurePeriods))
        .add("employees", forms::listText(employees))
        .add("contracts", forms::listText(contracts))
        .add("contracts_expired", forms::listText(contracts_expired))
        .field("invisible", invisible)
        .field("coming_soon", coming_soon)
        .field("action_codes", action_codes)
        .field("partner", partner)
        .field("logo", logo)
        .field("position", position)
        .field("voucher", voucher)
        .field("pricing_factor", pricing_factor)
        .field("expedition", expedition)
        .field("creation_date", creation_date)
        .str();
}

} // namespace znt
