#!/bin/bash
# Writes the XML reader fuzz target's seed inputs into a folder: small documents of every kind the target
# reads, and every shipped vocabulary. The first byte of an input chooses the document kind (see the
# target): 1 reads a vocabulary.
# Usage: store/fuzz/seeds.sh <folder>
set -eu
dir=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$dir"
own="http://www.corvane.example/xml/c/v/in/cvinc/cv_01_001.cvtv"
rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
# The first byte chooses the document kind (see the target).
printf '\015<?xml version="1.0"?>\n<!-- v --><cv:database xmlns:cv="%s">\n  <cv:image/>\n  <cv:bogus a="1"><cv:image/></cv:bogus>\n</cv:database>' "$own" >"$dir/a"
printf '\014<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="%s"><rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:subject><rdf:Bag><rdf:li>Rome</rdf:li><rdf:li>Paris</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>' "$rdf" >"$dir/b"
printf '\012<cv:cvmd xmlns:cv="%s">eJxLTEokDQDw2gXF=</cv:cvmd>' "$own" >"$dir/c"
printf '\001<xml><XMLish/><xm/><a:b/><![CDATA[ x ]]>a &amp; b<!DOCTYPE x [ <!ENTITY e "e"> ]></xml>' >"$dir/d"
printf '\002<cv:namespace xmlns:cv="%s" uri="u"><cv:element element_name="x"><cv:friendly_name><cv:friendly_name_text lang="en">X</cv:friendly_name_text></cv:friendly_name></cv:element></cv:namespace>' "$own" >"$dir/e"
printf '\001<xml><cv:namespace xmlns:cv="%s" xmlns:cvncs="%s" cv:prefix="t" cv:hidden="1" cv:index="3" cv:param_type="float" cv:data_format="float" cv:encoding="gzip"><cv:element cv:element_name="y" cvncs:buttontype="button" cv:or_group="2"/></cv:namespace></xml>' "$own" "http://www.corvane.example/xml/c/v/in/cvinc/cvncs_01_001.cvtv" >"$dir/f"
printf '\002<cv:search xmlns:cv="%s" cv:search_result="xml"><cv:searchterm cv:or="" cv:and_group="3" cv:min="1" cv:annotate="7"/></cv:search>' "$own" >"$dir/g"
printf '\014<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="%s"><rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:format="image/jpeg" rdf:about=""/></rdf:RDF></x:xmpmeta>' "$rdf" >"$dir/h"
ncs="http://www.corvane.example/xml/c/v/in/cvinc/cvncs_01_001.cvtv"
uri="http://www.corvane.example/xml/j/o/john/trips_01_001.cvtv"
# A vocabulary with two keywords, a pointer and names in two languages, and a language pack for it.
printf '\001<xml xmlns:cv="%s" xmlns:cvncs="%s"><cv:namespace cv:prefix="trips" cv:uri="%s" cv:compartment="cvmd" cvncs:plain_authenticator="0123"><cv:friendly_name><cv:friendly_name_text cv:lang="en">Trips</cv:friendly_name_text><cv:friendly_name_text cv:lang="de">Reisen</cv:friendly_name_text></cv:friendly_name><cv:element cv:element_name="places" cvncs:index="0" cvncs:buttontype="tab"><cv:element cv:element_name="alps" cvncs:buttontype="button"><cv:isa cv:pointer_dest="/&quot;%s&quot;:&quot;/places&quot;" cv:pointer_compartment="cvmd"/></cv:element></cv:element></cv:namespace></xml>' "$own" "$ncs" "$uri" "$uri" >"$dir/i"
printf '\004<xml xmlns:cv="%s" xmlns:cvncs="%s"><cv:lang_namespace cv:prefix="trips" cv:uri="%s" cv:lang="de" cvncs:plain_authenticator="0123"><cv:lang_element cv:element_name="places" cv:parent_name="/"><cv:friendly_name><cv:friendly_name_text cv:lang="de">Orte</cv:friendly_name_text></cv:friendly_name><cv:adjusted_node cv:element_name="alps"/></cv:lang_element></cv:lang_namespace></xml>' "$own" "$ncs" "$uri" >"$dir/j"
# The other document families: a tag set, a saved search, dynamic strings, a NewsML topic set, a forum
# list, a GPX track (with a track record: bit 0x20) and a file-naming scheme.
printf '\106<xml xmlns:cv="%s"><cv:activetree><cv:active_node cv:node_uri="%s" cv:pointer_dest="/"><cv:active_node cv:node_name="places"/></cv:active_node><cv:active_anchor cv:pointer_dest="/&quot;%s&quot;:&quot;/places&quot;"><cv:anchored_node cv:node_uri="%s" cv:node_name="alps"/></cv:active_anchor><cv:active_pointer cv:pointer_dest="/&quot;%s&quot;:&quot;/places&quot;"/></cv:activetree></xml>' "$own" "$uri" "$uri" "$uri" "$uri" >"$dir/k"
printf '\002<xml xmlns:cv="%s"><cv:search cv:search_result="xml" cv:search_result_file="dir_count"><cv:searchterm cv:pointer_dest="/&quot;%s&quot;:&quot;/places&quot;" cv:or="or" cv:or_group="2" cv:annotate="1"/></cv:search></xml>' "$own" "$uri" >"$dir/l"
printf '\011<xml xmlns:cv="%s"><cv:dstrings><cv:dstring><cv:ds_path>/&quot;%s&quot;:&quot;/places&quot;</cv:ds_path><cv:ds_signature>0000001a-3</cv:ds_signature><cv:ds_rank>1</cv:ds_rank><cv:ds_votes>1</cv:ds_votes><cv:ds_payload>a &amp; b</cv:ds_payload></cv:dstring></cv:dstrings></xml>' "$own" "$uri" >"$dir/m"
gpx="http://www.topografix.com/GPX/1/0"
nml="http://cv.corvane.example/xml/i/p/tc/iptc/iptc_topicset_parser.cvtv"
printf '\007<nml:NewsML xmlns:nml="%s"><nml:NewsItem><nml:TopicSet nml:Scheme="IptcTopicType" nml:FormalName="Subject"><nml:Topic Duid="t1"><nml:TopicType Scheme="IptcTopicType" FormalName="Subject"/><nml:FormalName Scheme="IptcSubjectCodes">01002003</nml:FormalName><nml:Description xml:lang="en" Variant="Name">Opera</nml:Description><nml:Description xml:lang="en" Variant="Explanation">Music &amp; drama</nml:Description></nml:Topic></nml:TopicSet></nml:NewsItem></nml:NewsML>' "$nml" >"$dir/n"
printf '\003<xml xmlns:cv="%s"><cv:forums><cv:available_forum cv:id="3" cv:order="1" cv:age="2">Trips</cv:available_forum></cv:forums></xml>' "$own" >"$dir/o"
printf '\046<gpx xmlns="%s" version="1.0"><trk><name>t</name><trkseg><trkpt lat="41.9" lon="12.5"><ele>20</ele><time>2026-06-01T10:00:00Z</time></trkpt><trkpt lat="41.95" lon="12.45"><time>2026-06-01T10:10:00Z</time></trkpt></trkseg></trk></gpx>' "$gpx" >"$dir/p"
printf '\005<xml xmlns:cv="%s"><cv:scheme><cv:folder_root><cv:constant_part cv:string="Trips"/><cv:folder_separator/><cv:variable_part cv:pointer_dest="/places" cv:xslt_string="x"/><cv:filename><cv:leaf cv:pointer_dest="/places"/></cv:filename><cv:accept/></cv:folder_root></cv:scheme></xml>' "$own" >"$dir/q"
for vocabulary in "$root"/desk/res/vocabularies/*.cvtv*; do
    { printf '\001'; cat "$vocabulary"; } >"$dir/vocabulary-$(basename "$vocabulary")"
done
