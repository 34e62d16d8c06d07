<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<!-- The viewable form back to the raw one: named elements become
     dicom_attribute again with their own group, element and vr, or the
     table's when they carry none (what the station adds); items become
     sequence_item; thumbnail paths belong to the view alone. -->
<xsl:output method="xml" omit-xml-declaration="yes" indent="no" encoding="UTF-8"/>
<xsl:variable name="names" select="'|specific_character_set 0008 0005 CS|instance_creation_date 0008 0012 DA|instance_creation_time 0008 0013 TM|sop_class_uid 0008 0016 UI|sop_instance_uid 0008 0018 UI|study_date 0008 0020 DA|content_date 0008 0023 DA|study_time 0008 0030 TM|content_time 0008 0033 TM|accession_number 0008 0050 SH|modality 0008 0060 CS|manufacturer 0008 0070 LO|referring_physician_name 0008 0090 PN|code_value 0008 0100 SH|coding_scheme_designator 0008 0102 SH|code_meaning 0008 0104 LO|referenced_study_sequence 0008 1110 SQ|referenced_performed_procedure_step_sequence 0008 1111 SQ|referenced_series_sequence 0008 1115 SQ|referenced_sop_class_uid 0008 1150 UI|referenced_sop_instance_uid 0008 1155 UI|referenced_sop_sequence 0008 1199 SQ|patient_name 0010 0010 PN|patient_id 0010 0020 LO|patient_birth_date 0010 0030 DA|patient_sex 0010 0040 CS|study_instance_uid 0020 000D UI|series_instance_uid 0020 000E UI|study_id 0020 0010 SH|series_number 0020 0011 IS|instance_number 0020 0013 IS|relationship_type 0040 A010 CS|verifying_organization 0040 A027 LO|verification_date_time 0040 A030 DT|value_type 0040 A040 CS|concept_name_code_sequence 0040 A043 SQ|continuity_of_content 0040 A050 CS|verifying_observer_sequence 0040 A073 SQ|verifying_observer_name 0040 A075 PN|verifying_observer_identification_code_sequence 0040 A088 SQ|date 0040 A121 DA|time 0040 A122 TM|person_name 0040 A123 PN|uid 0040 A124 UI|text_value 0040 A160 UT|concept_code_sequence 0040 A168 SQ|predecessor_documents_sequence 0040 A360 SQ|referenced_request_sequence 0040 A370 SQ|performed_procedure_code_sequence 0040 A372 SQ|current_requested_procedure_evidence_sequence 0040 A375 SQ|completion_flag 0040 A491 CS|verification_flag 0040 A493 CS|content_sequence 0040 A730 SQ|referenced_content_item_identifier 0040 DB73 UL|'"/>
<xsl:variable name="items" select="'|concept_code_item|concept_name_code_item|content_item|current_requested_procedure_evidence_item|performed_procedure_code_item|predecessor_document_item|referenced_performed_procedure_step_item|referenced_request_item|referenced_series_item|referenced_sop_item|referenced_study_item|verifying_observer_identification_code_item|verifying_observer_item|sequence_item|'"/>
<xsl:template match="/structured_report">
  <dicom_sr><xsl:copy-of select="@*"/><xsl:apply-templates select="node()"/></dicom_sr>
</xsl:template>
<xsl:template match="referenced_thumbnail_path"/>
<xsl:template match="*">
  <xsl:choose>
    <xsl:when test="contains($items, concat('|', name(), '|'))">
      <sequence_item><xsl:copy-of select="@*"/><xsl:apply-templates select="node()"/></sequence_item>
    </xsl:when>
    <xsl:when test="@group">
      <dicom_attribute><xsl:copy-of select="@*"/><xsl:apply-templates select="node()"/></dicom_attribute>
    </xsl:when>
    <xsl:otherwise>
      <xsl:variable name="row" select="substring-before(substring-after($names, concat('|', name(), ' ')), '|')"/>
      <xsl:if test="$row != ''">
        <dicom_attribute group="{substring($row, 1, 4)}" element="{substring($row, 6, 4)}" vr="{substring($row, 11)}"><xsl:apply-templates select="node()"/></dicom_attribute>
      </xsl:if>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>
<xsl:template match="text()"><xsl:value-of select="."/></xsl:template>
</xsl:stylesheet>
